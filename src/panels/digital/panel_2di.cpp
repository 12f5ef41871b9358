#include "panels/digital/panel_2di.h"

#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/panel_helpers.h"
#include "core/register_refs.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

namespace {


QString panel_font_family() { return dic::dialog_font_family(); }

} // namespace

// ============================================================ worker

DiModuleMap di2::module_map()
{
    // Both modes, then both pulse counts; a mode that cannot be read voids
    // the whole record.
    return ORLUNE_DI_MODULE_MAP((QList<int>{1, 2}), (QList<int>{0, 1}), AllModesFirst, COIL_PULSE_MS);
}

// The link rules of the shared worker are the 2DI's own: a refused status
// or latch read takes it offline, the host hears of every failed read,
// writes report only through write_done, and the status poll announces the
// recovery before its states (the latch reads after their data).
Di2ModbusWorker::Di2ModbusWorker(QObject *parent) : DigitalInputWorker(di2::module_map(), parent) {}

// ============================================================ panel

QString Di2Panel::module_title() { return SL("2DI Digital Input Module"); }

Di2Panel::Di2Panel(QWidget *parent) : DigitalPanelBase(parent)
{
    inputs = QList<bool>(di_length, false);
    di1_mode = 0;
    di2_mode = 0;
    di1_ppr = di2::DI_PPR_MIN;
    di2_ppr = di2::DI_PPR_MIN;
    latch_inputs = QList<bool>(latch_channel_count, false);
    latch_counters = QList<int>(latch_channel_count, 0);

    // Recovery only marks the panel connected; the states that follow an
    // outage still marked bring comm_ok, and the host's refresh the polling.
    PanelLinkRules rules;
    rules.stop_polling_on_outage = true;
    rules.announce_recovery = false;
    set_panel_link_rules(rules);

    setStyleSheet(SL("Di2Panel, orlune--Di2Panel { background-color: %1; }").arg(theme().BG_COLOR));
    build_ui();

    _detail_timer = new QTimer(this);
    _detail_timer->setInterval(di2::DETAIL_POLL_MS);
    connect(_detail_timer, &QTimer::timeout, this, [this] { _poll_di_details(); });
}

Di2Panel::~Di2Panel()
{
    // The worker thread must not deliver into a half-destroyed panel; the
    // base destructor stops it, but the mixin's dialogs go first.
    stop_all_timers();
}

QHash<QString, int> Di2Panel::panel_register_map() const
{
    return {
        {cm::DI_STATUS_ADDR(), di2::DI_STATUS_ADDR},
        {cm::DI_LATCH_STATUS_ADDR(), di2::DI_LATCH_STATUS_ADDR},
        {cm::LATCH_RESET_COIL_ADDR(), di2::LATCH_RESET_COIL_ADDR},
        {cm::LATCH_COUNTER_ADDR(), di2::LATCH_COUNTER_ADDR},
        {cm::COUNTER_RESET_COIL_ADDR(), di2::COUNTER_RESET_COIL_ADDR},
        {cm::DI_RPS_ADDR(), di2::DI_RPS_ADDR},
        {cm::DI_RPM_ADDR(), di2::DI_RPM_ADDR},
        {cm::DI_COUNTER_ADDR(), di2::DI_COUNTER_ADDR},
        {cm::DI_MODE_ADDR(), di2::DI_MODE_ADDR},
        {cm::DI_PPR_ADDR(), di2::DI_PPR_ADDR},
        {cm::DI_PPR_MIN(), di2::DI_PPR_MIN},
        {cm::DI_PPR_MAX(), di2::DI_PPR_MAX},
    };
}

// ---------------------------------------------------------------- layout

void Di2Panel::build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setSpacing(8);
    main->setContentsMargins(10, 10, 10, 10);

    auto *header = new QVBoxLayout;
    header->setSpacing(6);
    brand_label = make_brand_label(11, true);
    header->addWidget(brand_label);

    _title_padding = SL("8px 14px");
    _title_radius = 8;
    _title_font_size = 18;
    title_label = make_title_label(module_title());
    header->addWidget(title_label);
    main->addLayout(header);

    main->addWidget(di_panel(), 2);
    main->addLayout(bottom_buttons());
}

QGroupBox *Di2Panel::di_panel()
{
    const PanelTheme &t = theme();
    input_group = new QGroupBox(SL("Digital inputs"), this);
    input_group->setStyleSheet(group_box_style());
    auto *box = new QVBoxLayout(input_group);
    _legend_row(box);

    auto status_label = [this, &t] {
        auto *l = new QLabel(dic::status_placeholder(), this);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(QFont(panel_font_family(), 10, QFont::Bold));
        l->setStyleSheet(dic::off_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
        l->setMinimumWidth(90);
        l->setMinimumHeight(30);
        return l;
    };
    auto value_label = [this, &t] {
        auto *l = new QLabel(dic::status_placeholder(), this);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(QFont(panel_font_family(), 10, QFont::Bold));
        l->setStyleSheet(SL("QLabel { color: %1; }").arg(t.TEXT_COLOR));
        l->setMinimumWidth(200);
        l->setMinimumHeight(30);
        return l;
    };
    auto heading = [this, &t](const QString &text) {
        auto *l = new QLabel(text, this);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(QFont(panel_font_family(), 10, QFont::Bold));
        l->setStyleSheet(dic::column_header_style().arg(t.ACCENT_COLOR));
        return l;
    };

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->addWidget(heading(SL("Input")), 0, 0);
    grid->addWidget(heading(SL("State")), 0, 1);
    grid->addWidget(heading(QString()), 0, 2);
    grid->addWidget(heading(SL("DI1 details")), 0, 3);
    grid->addWidget(heading(SL("DI2 details")), 0, 4);
    grid->setColumnMinimumWidth(2, 60);

    for (int i = 0; i < di_length; ++i) {
        auto *caption = new QLabel(SL("DI%1 (%2)").arg(i + 1).arg(DISCRETE_REF_BASE + di2::DI_STATUS_ADDR + i), this);
        caption->setFont(QFont(panel_font_family(), 10, QFont::Bold));
        caption->setStyleSheet(dic::input_cell_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
        caption->setAlignment(Qt::AlignCenter);
        grid->addWidget(caption, i + 1, 0);
        QLabel *st = status_label();
        di_status_labels[i] = st;
        _di_labels.append(st);
        grid->addWidget(st, i + 1, 1);
    }
    for (int input = 1; input <= 2; ++input) {
        DiDetailLabels &labels = input == 1 ? di1_detail_labels : di2_detail_labels;
        labels.state = value_label();
        labels.rps = value_label();
        labels.rpm = value_label();
        labels.counter = value_label();
        const int col = 2 + input;
        grid->addWidget(labels.state, 1, col);
        grid->addWidget(labels.rps, 2, col);
        grid->addWidget(labels.rpm, 3, col);
        grid->addWidget(labels.counter, 4, col);
    }
    grid->setRowStretch(5, 1);
    box->addLayout(grid);
    return input_group;
}

void Di2Panel::_legend_row(QVBoxLayout *layout)
{
    // Caption and swatch of the inactive state, then of the active state,
    // side by side at the left; the spare width goes to the end.
    const PanelTheme &t = theme();
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto swatch = [this](const QString &style) {
        auto *l = new QLabel(this);
        l->setFixedSize(28, 22);
        l->setStyleSheet(style);
        return l;
    };
    auto *off_caption = new QLabel(dic::off_text(), this);
    off_caption->setStyleSheet(SL("QLabel { color: #52606d; font-weight: bold; }"));
    row->addWidget(off_caption);
    row->addWidget(swatch(SL("QLabel { background-color: %1; border: 1px solid #9aa5b1; border-radius: 3px; }")
                              .arg(t.INPUT_COLOR)));
    row->addStretch(0);
    auto *on_caption = new QLabel(dic::on_text(), this);
    on_caption->setStyleSheet(SL("QLabel { color: %1; font-weight: bold; }").arg(t.ACCENT_COLOR));
    row->addWidget(on_caption);
    row->addWidget(swatch(SL("QLabel { background-color: %1; border: 1px solid %1; border-radius: 3px; }")
                              .arg(t.ACCENT_COLOR)));
    row->addStretch(1);
    layout->addLayout(row);
}

QLayout *Di2Panel::bottom_buttons()
{
    auto *btn_row = new QHBoxLayout;
    btn_row->setSpacing(14);
    btn_row->setContentsMargins(10, 12, 10, 12);
    auto make = [this, btn_row](const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setFixedHeight(45);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumWidth(150);
        btn_row->addWidget(b);
        return b;
    };
    di1_mode_btn = make(SL("DI1 mode / PPR\n%1, %2")
                            .arg(HOLDING_REF_BASE + di2::DI_MODE_ADDR)
                            .arg(HOLDING_REF_BASE + di2::DI_PPR_ADDR));
    di2_mode_btn = make(SL("DI2 mode / PPR\n%1, %2")
                            .arg(HOLDING_REF_BASE + di2::DI_MODE_ADDR + 1)
                            .arg(HOLDING_REF_BASE + di2::DI_PPR_ADDR + 1));
    reset_counter_btn = make(SL("Reset counters\ncoils %1, %2")
                                 .arg(di2::COUNTER_RESET_COIL_ADDR + 1)
                                 .arg(di2::COUNTER_RESET_COIL_ADDR + 2));
    latch_input_btn = make(SL("Latched inputs\n%1-%2, %3-%4")
                               .arg(DISCRETE_REF_BASE + di2::DI_LATCH_STATUS_ADDR)
                               .arg(DISCRETE_REF_BASE + di2::DI_LATCH_STATUS_ADDR + di_length - 1)
                               .arg(INPUT_REG_REF_BASE + di2::LATCH_COUNTER_ADDR)
                               .arg(INPUT_REG_REF_BASE + di2::LATCH_COUNTER_ADDR + di_length - 1));
    baudpar_btn = make(SL("Communication\nsettings"));
    btn_row->addStretch();

    connect(di1_mode_btn, &QPushButton::clicked, this, [this] { _open_di_mode_dialog(1); });
    connect(di2_mode_btn, &QPushButton::clicked, this, [this] { _open_di_mode_dialog(2); });
    connect(reset_counter_btn, &QPushButton::clicked, this, [this] { _reset_production_counter(); });
    connect(latch_input_btn, &QPushButton::clicked, this, [this] { _open_latch_input_dialog(); });
    connect(baudpar_btn, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });
    return btn_row;
}

// ---------------------------------------------------------------- worker wiring

PanelWorkerBase *Di2Panel::create_worker()
{
    auto *w = new Di2ModbusWorker;
    _details_in_flight = std::make_shared<std::atomic_bool>(false);
    w->set_details_flag(_details_in_flight);
    return w;
}

void Di2Panel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<DigitalInputWorker *>(base);
    connect(this, &Di2Panel::_sig_poll_details, w, &DigitalInputWorker::poll_details, Qt::QueuedConnection);
    connect(this, &Di2Panel::_sig_write_di_mode, w, &DigitalInputWorker::write_di_mode, Qt::QueuedConnection);
    connect(this, &Di2Panel::_sig_write_di_ppr, w, &DigitalInputWorker::write_di_ppr, Qt::QueuedConnection);
    connect(this, &Di2Panel::_sig_read_latch_inputs, w, &DigitalInputWorker::read_latch_inputs, Qt::QueuedConnection);
    connect(this, &Di2Panel::_sig_read_latch_counters, w, &DigitalInputWorker::read_latch_counters,
            Qt::QueuedConnection);
    connect(this, &Di2Panel::_sig_write_latch_reset, w, &DigitalInputWorker::reset_latch_counter, Qt::QueuedConnection);

    connect_result(w, &DigitalInputWorker::di_status_ready, [this](const QList<bool> &b) { _apply_di_status(b); });
    connect_result(w, &DigitalInputWorker::details_ready, [this](const DiDetails &d) { _apply_details(d); });
    connect_result(w, &DigitalInputWorker::latch_ready, [this](const QList<bool> &b) { _on_latch_inputs(b); });
    connect_result(w, &DigitalInputWorker::latch_counter_ready, [this](const QList<int> &c) { _on_latch_counters(c); });
}

void Di2Panel::_emit_poll_details()
{
    // One detail request at a time: a slow link runs them at its own pace.
    if (!_details_in_flight || !worker_live())
        return;
    bool expected = false;
    if (!_details_in_flight->compare_exchange_strong(expected, true))
        return;
    Q_EMIT _sig_poll_details();
}

// ---------------------------------------------------------------- link state

void Di2Panel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    DigitalPanelBase::attach_client(std::move(client_), unit_id_, mode_, poll_ms);
    _safe_start_timer(_detail_timer, di2::DETAIL_POLL_MS);
    // The first states need not wait for the first tick; the details follow
    // the first detail tick.
    _request_poll();
}

void Di2Panel::_resume_after_settings_dialog()
{
    DigitalPanelBase::_resume_after_settings_dialog();
    _safe_start_timer(_detail_timer, di2::DETAIL_POLL_MS);
}

void Di2Panel::detach_client()
{
    DigitalPanelBase::detach_client();
    inputs = QList<bool>(di_length, false);
}

void Di2Panel::stop_polling()
{
    DigitalPanelBase::stop_polling();
    _safe_stop_timer(_detail_timer);
}

void Di2Panel::resume_polling()
{
    DigitalPanelBase::resume_polling();
    if (connected && client && !_baud_parity_dialog())
        _safe_start_timer(_detail_timer, di2::DETAIL_POLL_MS);
}

void Di2Panel::_before_refresh_restart()
{
    _safe_stop_timer(_detail_timer);
    _safe_start_timer(_detail_timer, di2::DETAIL_POLL_MS);
}

void Di2Panel::stop_extra_timers() { _safe_stop_timer(_detail_timer); }

void Di2Panel::_poll_di_details()
{
    if (connected && client && !_comm_down && worker_live())
        _poll_details();
}

void Di2Panel::_apply_di_status(const QList<bool> &bits)
{
    inputs = bits.mid(0, di_length);
    if (end_outage_on_data())
        Q_EMIT io_updated();
    const PanelTheme &t = theme();
    for (int i = 0; i < inputs.size(); ++i) {
        QLabel *l = di_status_labels.value(i);
        if (!l)
            continue;
        if (inputs[i]) {
            l->setText(dic::on_text());
            l->setStyleSheet(dic::on_style().arg(t.ONLINE_COLOR));
        } else {
            l->setText(dic::off_text());
            l->setStyleSheet(dic::off_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
        }
    }
    di_states = QList<bool>(inputs);
    // Any status list means the module answers: the title says so, also after
    // a recovery that only marked the panel connected.
    set_title_online();
}

void Di2Panel::on_write_done(int operation, bool ok, const QString &message)
{
    Q_UNUSED(operation);
    if (ok) {
        _poll_details();
        return;
    }
    if (!message.isEmpty())
        message_box::warning(this, SL("Write failed"), message);
}

} // namespace orlune
