#include "panels/meter/panel_dlms.h"

#include "core/count_text.h"
#include "core/float_text.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/link_words.h"
#include "panels/common/scroll_hint_overlay.h"
#include "base/theme.h"
#include "panels/meter/panel_dlms_worker.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orlune {

using namespace dlms;

namespace {

const int LIVE_TAB = 0;
const int BILLING_TAB = 1;

// Badge looks of the billing labels.
QString badge_idle() { return SL("QLabel { background: #e5e9f0; color: #4b5563; border-radius: 9px; padding: 3px 10px; font-weight: bold; }"); }
QString badge_no_profile() { return SL("QLabel { background: #eef2ff; color: #3730a3; border-radius: 9px; padding: 3px 10px; font-weight: bold; }"); }
QString badge_ready() { return SL("QLabel { background: #dcfce7; color: #166534; border-radius: 9px; padding: 3px 10px; font-weight: bold; }"); }
QString badge_not_ready() { return SL("QLabel { background: #fee2e2; color: #991b1b; border-radius: 9px; padding: 3px 10px; font-weight: bold; }"); }
QString badge_count() { return SL("QLabel { background: #dbeafe; color: #1e40af; border-radius: 9px; padding: 3px 10px; font-weight: bold; }"); }
QString msg_progress() { return SL("QLabel { color: #1e40af; }"); }
QString msg_error() { return SL("QLabel { color: #b91c1c; font-weight: bold; }"); }
QString msg_empty() { return SL("QLabel { color: #92400e; }"); }
QString msg_success() { return SL("QLabel { color: #166534; font-weight: bold; }"); }
QString msg_idle() { return SL("QLabel { color: #4b5563; }"); }

QString idle_read_caption() { return SL("Read billing data"); }

// However a billing read ended, its button offers the next one.
void billing_read_ended(QPushButton *button)
{
    button->setEnabled(true);
    button->setText(idle_read_caption());
}

QString no_profile_entry() { return SL("No profile (positions only)"); }
QString no_profile_text() { return SL("No profile"); }
QString idle_coil_text() { return SL("Ready flag: -"); }
QString idle_count_text() { return SL("Records: -"); }

// `words` say why a billing read ended without its records; `request`
// names the request it stopped at, where one is known.
QString billing_failed_text(const QString &words, const QString &request = QString())
{
    return request.isEmpty() ? SL("Billing read failed: %1").arg(words)
                             : SL("Billing read failed (reading %1): %2").arg(request, words);
}

QString variant_text(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QString)
        return v.toString();
    if (v.canConvert<qlonglong>() && v.metaType().id() != QMetaType::Double)
        return QString::number(v.toLongLong());
    return v.toString();
}


} // namespace

QString DlmsPanel::description_placeholder() { return QString(QChar(0x2014)); }

// ================================================================= construction

DlmsPanel::DlmsPanel(QWidget *parent, const QString &default_model_key)
    : DlmsGatewayPanel(parent, default_model_key, {false, SL("combo")})
{
    _billing_profile_name = SL("none");
    // Every attach starts from a full detach; the meter model is then read
    // afresh.
    set_attach_detach_rule(AttachDetach::Always);
    _build_ui();
    // Words on the billing line about a silent or lost link follow the
    // link: the loss the panel declares, the host re-opening the link and
    // what it does after, and the gateway answering again.
    connect(this, &HostPanel::comm_ok, this, [this] { _billing_line_follows_link(); });
    connect(this, &HostPanel::comm_lost, this, [this] { _billing_line_follows_link(); });
    connect(this, &HostPanel::link_view_changed, this, [this] { _billing_line_follows_link(); });
}

DlmsPanel::~DlmsPanel() = default;

void DlmsPanel::_build_ui()
{
    const ThemeColors &c = Theme();
    setStyleSheet(SL("DlmsPanel { background: %1; color: %2; }"
                     "QTabWidget::pane { background: %3; border: none; }"
                     "QTabBar::tab { color: %4; padding: 6px 16px; }"
                     "QTabBar::tab:selected { color: %5; border-bottom: 2px solid %6; font-weight: bold; }")
                      .arg(c.BG_COLOR, c.TEXT_COLOR, c.BG_COLOR, c.TEXT_COLOR, c.ACCENT_COLOR, c.ACCENT_COLOR)
                  + card_style(c.TEXT_COLOR, false, true));
    QVBoxLayout *main = nullptr;
    QVBoxLayout *root = _open_live_page(&main);

    auto *title = new QLabel(SL("Energy Meter Gateway"));
    title->setFont(gateway_font(18, true));
    _build_header(root, title);
    _build_status_and_overlay();
    _close_live_page(root, [this](const QString &t, const QString &key) { return _section_card(t, key); });

    _billing_scroll = _make_scroll();
    _billing_scroll->setStyleSheet(_scroll->styleSheet());
    auto *billing_container = new QWidget;
    auto *billing_root = new QVBoxLayout(billing_container);
    billing_root->setContentsMargins(10, 10, 10, 10);
    billing_root->setSpacing(10);
    auto *billing_ctrl_card = new QFrame;
    billing_ctrl_card->setObjectName(SL("card"));
    auto *bc_layout = new QVBoxLayout(billing_ctrl_card);
    bc_layout->setContentsMargins(12, 10, 12, 10);
    bc_layout->setSpacing(10);

    auto *bc_top_row = new QHBoxLayout;
    bc_top_row->setContentsMargins(0, 0, 0, 0);
    bc_top_row->setSpacing(10);
    auto *bc_title = new QLabel(SL("Billing data"));
    bc_title->setFont(gateway_font(16, true));
    bc_top_row->addWidget(bc_title);
    btn_read_billing = new QPushButton(idle_read_caption());
    btn_read_billing->setFixedHeight(32);
    btn_read_billing->setMinimumWidth(150);
    btn_read_billing->setCursor(Qt::PointingHandCursor);
    btn_read_billing->setStyleSheet(
        SL("QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 4px 14px; "
           "font-weight: bold; } QPushButton:disabled { background: #9aa5b1; }")
            .arg(c.ACCENT_COLOR));
    connect(btn_read_billing, &QPushButton::clicked, this, &DlmsPanel::_on_read_billing_clicked);
    bc_top_row->addWidget(btn_read_billing);
    bc_top_row->addStretch();
    auto *lbl_profile = new QLabel(SL("Profile:"));
    lbl_profile->setFont(gateway_font(10, true));
    bc_top_row->addWidget(lbl_profile);
    combo_billing_profile = new QComboBox;
    combo_billing_profile->setObjectName(SL("combo"));
    combo_billing_profile->setMinimumWidth(180);
    combo_billing_profile->addItem(no_profile_entry(), QVariant());
    connect(combo_billing_profile, &QComboBox::currentIndexChanged, this, &DlmsPanel::_on_billing_profile_changed);
    bc_top_row->addWidget(combo_billing_profile);
    btn_import_profile = new QPushButton(SL("Import profile..."));
    btn_import_profile->setFixedHeight(30);
    btn_import_profile->setCursor(Qt::PointingHandCursor);
    btn_import_profile->setStyleSheet(SL("QPushButton { background: #ffffff; border: 1px solid #c3ccd6; "
                                         "border-radius: 6px; padding: 4px 12px; }"));
    connect(btn_import_profile, &QPushButton::clicked, this, &DlmsPanel::_on_import_profile_clicked);
    bc_top_row->addWidget(btn_import_profile);
    bc_layout->addLayout(bc_top_row);

    auto *bc_badges_row = new QHBoxLayout;
    bc_badges_row->setContentsMargins(0, 0, 0, 0);
    bc_badges_row->setSpacing(10);
    lbl_coil_status = new QLabel;
    lbl_billing_count = new QLabel;
    lbl_profile_status = _plain_label(no_profile_text());
    lbl_profile_status->setStyleSheet(badge_no_profile());
    lbl_billing_msg = new QLabel;
    lbl_billing_msg->setTextFormat(Qt::PlainText);
    // The words for a lost link run to a few lines: they wrap beside the
    // badges rather than widen the page.
    lbl_billing_msg->setWordWrap(true);
    // The badges keep their own height, at the top of the row, while the
    // line beside them grows downward.
    for (QLabel *l : {lbl_coil_status, lbl_billing_count, lbl_profile_status})
        bc_badges_row->addWidget(l, 0, Qt::AlignTop);
    bc_badges_row->addWidget(lbl_billing_msg, 1);
    bc_layout->addLayout(bc_badges_row);
    _set_idle_billing_widgets();

    billing_root->addWidget(billing_ctrl_card);
    billing_root->addWidget(_section_card(SL("Billing records"), SECTION_BILLING()));
    billing_root->addStretch(1);
    _billing_scroll->setWidget(billing_container);

    tab_widget = new QTabWidget(this);
    tab_widget->addTab(_scroll, SL("Live values"));
    tab_widget->addTab(_billing_scroll, SL("Billing"));
    connect(tab_widget, &QTabWidget::currentChanged, this, &DlmsPanel::_on_tab_changed);
    main->addWidget(tab_widget);

    main->addLayout(_build_settings_row());
}

QFrame *DlmsPanel::_section_card(const QString &title, const QString &key)
{
    QGridLayout *grid = nullptr;
    QFrame *card = _card_with_grid(title, &grid);
    if (key == SECTION_BILLING()) {
        grid->setColumnMinimumWidth(0, 45);
        grid->setColumnStretch(1, 1);
        const int widths[] = {140, 110, 60, 60, 130};
        for (int i = 0; i < 5; ++i)
            grid->setColumnMinimumWidth(i + 2, widths[i]);
    } else {
        grid->setColumnStretch(0, 1);
        const int widths[] = {120, 70, 70, 120};
        for (int i = 0; i < 4; ++i)
            grid->setColumnMinimumWidth(i + 1, widths[i]);
    }
    SectionEntry entry;
    entry.grid = grid;
    section_widgets.insert(key, entry);
    return card;
}

void DlmsPanel::_set_idle_billing_widgets()
{
    _show_billing_state_unknown();
    _set_billing_line(QString(), msg_idle());
    billing_read_ended(btn_read_billing);
}

// ================================================================= worker

PanelWorkerBase *DlmsPanel::create_worker()
{
    _running_kind = _worker_class;
    if (_worker_class == WorkerKind::Kt410m)
        return new DlmsKt410mWorker;
    return new DlmsWorker;
}

DlmsBaseWorker *DlmsPanel::meter_worker() const
{
    return qobject_cast<DlmsBaseWorker *>(_worker_object());
}

void DlmsPanel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<DlmsBaseWorker *>(base);
    // The reset hands the worker its link afresh (a refresh), in line with
    // the configure before it: no press of a module's register.
    connect(this, &DlmsPanel::_sig_reset, w, &DlmsBaseWorker::reset, Qt::QueuedConnection);
    // The billing read is a click of the worker's, so no press reaches it
    // past the click path; pressed, it is taken between a cycle's requests.
    connect_click(this, &DlmsPanel::_sig_read_billing, w, &DlmsBaseWorker::read_billing, ClickKind::Read,
                  [this] { return current_session(); });
    connect_result(w, &DlmsBaseWorker::data_ready, [this](const SectionMap &d) { _update_ui(d); });
    connect_result(w, &DlmsBaseWorker::error, [this](const QString &m, CommFailureKind kind) { _on_error(m, kind); });
    connect_result(w, &DlmsBaseWorker::billing_status, [this](const BillingStatus &s) { _on_billing_status(s); });
    connect_result(w, &DlmsBaseWorker::billing_data_ready, [this](const SectionRows &r) { _on_billing_data_ready(r); });
    connect_result(w, &DlmsBaseWorker::billing_error, [this](const QString &m) { _on_billing_error(m); });
    connect_result(w, &DlmsBaseWorker::billing_request_heard,
                   [this](const ModbusResult &r, const QString &request) { _on_billing_request_heard(r, request); });
    connect_result(w, &DlmsBaseWorker::billing_unanswered,
                   [this](const ModbusResult &r, const QString &request) { _on_billing_unanswered(r, request); });
}

bool DlmsPanel::_live_page_shown() const
{
    return tab_widget->currentIndex() == LIVE_TAB;
}

void DlmsPanel::_on_tab_changed(int index)
{
    if (index == BILLING_TAB) {
        _timer->stop();
        return;
    }
    if (client && connected && !_comm_down && !_baud_parity_dialog())
        _start_polling(true);
}

// ================================================================= sections

void DlmsPanel::_reset_sections()
{
    _clear_sections(section_widgets);
}

void DlmsPanel::_apply_description(QLabel *label, int position) const
{
    QString text = description_placeholder();
    QString tip;
    if (position < _billing_profile_items.size()) {
        const BillingProfileItem &item = _billing_profile_items[position];
        if (!item.description.isEmpty())
            text = item.obis_code + SL(" - ") + item.description;
        if (!item.obis_code.isEmpty())
            tip = SL("OBIS %1").arg(html_escape(item.obis_code));
    }
    label->setText(text);
    label->setToolTip(tip);
}

QString DlmsPanel::_scaled_value_text(const SectionRow &row, const QString &unit_str) const
{
    if (row.scaled == SL("-"))
        return SL("-");
    const bool seconds = variant_text(row.unit).trimmed() == QString::number(UNIT_SECOND);
    if (!seconds)
        return SL("%1 %2").arg(row.scaled, unit_str == SL("-") ? QString() : unit_str).trimmed();
    // A time stamp: seconds since 1970 in UTC, shown in local time.
    const QString raw_text = variant_text(row.raw).trimmed();
    if (raw_text == SL("0") || row.scaled.trimmed() == SL("0"))
        return SL("0");
    if (row.scaled.contains(QLatin1Char('-')) && row.scaled.contains(QLatin1Char(':')))
        return row.scaled;
    const auto raw = parse_decimal_int(raw_text);
    if (!raw)
        return row.scaled;
    // A scale that is no whole number leaves the seconds unscaled.
    const auto scale = parse_decimal_int(variant_text(row.scale));
    const std::optional<qint64> sec = dlms::time_stamp_seconds(*raw, scale.value_or(0));
    if (!sec)
        return row.scaled;
    if (*sec == 0)
        return SL("0");
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(*sec);
    if (!dt.isValid())
        return row.scaled;
    return dt.toString(SL("yyyy-MM-dd HH:mm:ss"));
}

void DlmsPanel::_set_section_rows(const QString &key, const SectionRows &values)
{
    auto it = section_widgets.find(key);
    if (it == section_widgets.end())
        return;
    SectionEntry &entry = *it;
    const bool billing = key == SECTION_BILLING();

    auto add_header = [&entry, billing] {
        const QString header_style = SL("QLabel { color: #6b7785; font-weight: bold; }");
        const QStringList headers = billing ? QStringList{SL("No."), SL("Description"), SL("Registers"), SL("Raw"),
                                                          SL("Scale"), SL("Unit"), SL("Value")}
                                            : QStringList{SL("Name"), SL("Raw"), SL("Scale"), SL("Unit"), SL("Value")};
        // Reached with no rows only when rows were shown: the header stays.
        for (int col = 0; col < headers.size(); ++col) {
            auto *h = new QLabel(headers[col]);
            h->setStyleSheet(header_style);
            if (billing && col == 0)
                h->setAlignment(Qt::AlignCenter);
            entry.grid->addWidget(h, 0, col);
        }
    };
    auto add_row = [this, &entry, billing](int i, const SectionRow &r) -> QVector<QLabel *> {
        QLabel *val = _plain_label(value_placeholder());
        QLabel *scale = _plain_label(value_placeholder());
        QLabel *unit = _plain_label(value_placeholder());
        QLabel *scaled = _plain_label(value_placeholder());
        val->setObjectName(SL("value"));
        scale->setObjectName(SL("scale"));
        unit->setObjectName(SL("unit"));
        scaled->setObjectName(SL("value"));
        const int row = i + 1;
        if (billing) {
            auto *sno = new QLabel(QString::number(i + 1));
            sno->setAlignment(Qt::AlignCenter);
            sno->setStyleSheet(SL("QLabel { color: #6b7785; }"));
            auto *desc = _plain_label(description_placeholder());
            desc->setObjectName(SL("name"));
            desc->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            auto *reg = _plain_label(r.name);
            reg->setObjectName(SL("name"));
            // The column keeps its 140 px minimum; the label itself may
            // not shrink below its text, or the register names get cut.
            reg->setStyleSheet(SL("QLabel { color: #4b5563; font-family: monospace; }"));
            val->setMinimumWidth(110);
            scale->setMinimumWidth(60);
            unit->setMinimumWidth(60);
            scaled->setMinimumWidth(130);
            QWidget *cells[] = {sno, desc, reg, val, scale, unit, scaled};
            for (int col = 0; col < 7; ++col)
                entry.grid->addWidget(cells[col], row, col);
            _apply_description(desc, i);
            return {val, scale, unit, scaled, desc};
        }
        auto *name = _plain_label(r.name);
        name->setObjectName(SL("name"));
        name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        val->setMinimumWidth(120);
        scale->setMinimumWidth(70);
        unit->setMinimumWidth(70);
        scaled->setMinimumWidth(120);
        QWidget *cells[] = {name, val, scale, unit, scaled};
        for (int col = 0; col < 5; ++col)
            entry.grid->addWidget(cells[col], row, col);
        return {val, scale, unit, scaled};
    };
    auto fill = [this](int i, const SectionRow &r, const QVector<QLabel *> &labels) {
        if (labels.size() < 4)
            return;
        if (labels.size() >= 5)
            _apply_description(labels[4], i);
        labels[0]->setText(variant_text(r.raw));
        labels[1]->setText(variant_text(r.scale));
        labels[2]->setText(variant_text(r.unit));
        labels[3]->setText(_scaled_value_text(r, get_unit_str(r.unit)));
    };
    _show_section_rows(entry, values, add_header, add_row, fill);
}

// ================================================================= results and errors

void DlmsPanel::_update_ui(const SectionMap &data)
{
    const bool was_down = _accept_good_result();
    for (const auto &section : data)
        _set_section_rows(section.first, section.second);
    _after_good_result(was_down);
}

void DlmsPanel::_blank_values()
{
    for (const SectionEntry &entry : std::as_const(section_widgets))
        for (const QVector<QLabel *> &labels : entry.rows)
            for (int i = 0; i < std::min<qsizetype>(4, labels.size()); ++i)
                labels[i]->setText(value_placeholder());
    _show_billing_state_unknown();
}

void DlmsPanel::_show_billing_state_unknown()
{
    // The ready flag and the record count were the gateway's at the last
    // billing read; with the records gone to placeholders they would pass
    // for live. The next billing read shows them again.
    lbl_coil_status->setText(idle_coil_text());
    lbl_coil_status->setStyleSheet(badge_idle());
    lbl_billing_count->setText(idle_count_text());
    lbl_billing_count->setStyleSheet(badge_idle());
}

// ================================================================= billing read

void DlmsPanel::_on_read_billing_clicked()
{
    // With no client there is nothing to read with: the settings button's
    // box says so. A client is all the read needs: over a link counted lost
    // it is the way to learn from this page, where no poll runs, that the
    // meter answers again (its answer ends the loss, as any answer does),
    // and its silence changes nothing. A link found closed is told by the
    // read itself, as the loss at once.
    if (!client) {
        _warn_settings_unreachable();
        return;
    }
    btn_read_billing->setEnabled(false);
    btn_read_billing->setText(SL("Reading..."));
    _set_billing_line(SL("Reading billing registers..."), msg_progress());
    // The read stops at the silence that would declare the loss: the
    // errors already counted in a row take their share, and over a link
    // lost already it stops at its first.
    // Pressed: it goes ahead of the rest of a cycle under way.
    const int silences = std::max(1, _error_threshold - _error_count);
    send_asked(worker(), [this, silences] { Q_EMIT _sig_read_billing(silences); });
}

void DlmsPanel::_on_billing_status(const BillingStatus &status)
{
    // Its answer came before a loss the panel has declared since (the link
    // closed under it): the badges keep showing the state unknown, as the
    // outage does.
    const bool badges_known = !link_lost();
    if (!badges_known) {
        _show_billing_state_unknown();
    } else if (status.ready == 1) {
        lbl_coil_status->setText(SL("Billing data ready"));
        lbl_coil_status->setStyleSheet(badge_ready());
    } else {
        lbl_coil_status->setText(SL("Billing data not ready"));
        lbl_coil_status->setStyleSheet(badge_not_ready());
    }
    if (status.count == 0) {
        if (badges_known && status.error) {
            // The count could not be read: how many records there are is
            // not known, which "no records" would misstate. The line names
            // what the gateway did.
            lbl_billing_count->setText(idle_count_text());
            lbl_billing_count->setStyleSheet(badge_idle());
        } else if (badges_known) {
            lbl_billing_count->setText(SL("No records"));
            lbl_billing_count->setStyleSheet(badge_not_ready());
        }
        if (status.error)
            _set_billing_line(status.message, msg_error());
        else
            _set_billing_line(SL("No billing records."), msg_empty());
        billing_read_ended(btn_read_billing);
        return;
    }
    if (badges_known) {
        lbl_billing_count->setText(SL("Records: %1").arg(status.count));
        lbl_billing_count->setStyleSheet(badge_count());
    }
    _set_billing_line(status.message, msg_progress());
}

void DlmsPanel::_on_billing_request_heard(const ModbusResult &result, const QString &request)
{
    // The loss a silence may declare names the request that met it.
    ModbusResult heard = result;
    heard.message = SL("Reading %1 failed: %2").arg(request, result.describe());
    request_heard(heard);
}

void DlmsPanel::_on_billing_unanswered(const ModbusResult &last, const QString &request)
{
    // Each request of the read was heard before this: the words follow what
    // its last silence made of the link. One time-out while the link holds
    // says so and that a second one counts the link as lost; a time-out
    // over a lost link (this one lost it, or it was lost before) says the
    // module did not answer and what to do now; a request that met no link
    // gives the words for the link alone. Read billing data goes out over
    // a lost link too, so the words are those of a page whose Read tells
    // whether the meter answers again. The badges keep what the last answer
    // showed; a loss has shown them unknown already.
    const BillingStop stop{request, last.is_timeout()};
    _set_billing_line(_billing_stop_text(stop, true), msg_error());
    _billing_stop = stop;
    billing_read_ended(btn_read_billing);
}

QString DlmsPanel::_billing_stop_text(const BillingStop &stop, bool just_stopped) const
{
    // Read billing data goes out over a lost link while the panel holds a
    // client; let go of by the host (its reconnect failed), it sends nothing.
    const bool read_here = client != nullptr;
    QString words;
    if (!link_refuses_requests()) {
        // The link holds. A request that met no link was not sent: with the
        // link taken anew nothing of it holds.
        if (!just_stopped && !stop.timed_out)
            return QString();
        // One silence counted. Once an answer (or the link taken anew) no
        // longer leaves it in the count, the read still failed and its
        // records did not come: only what a second silence would do goes.
        words = !just_stopped && stop.silence_ended ? link_timeout_text(QString()).trimmed() : link_silence_text();
    } else if (just_stopped && !stop.timed_out) {
        // The request met no link: it did not go out, as a press kept
        // from going out is told.
        words = refusal_words(this, read_here).text;
    } else {
        // The read went out (it met a silence), or the line follows the
        // link's state since: the words of the state alone, never that
        // something was kept from going out.
        const QString state = link_words(this, read_here).text;
        words = stop.timed_out ? link_timeout_text(state) : state;
    }
    return billing_failed_text(words, stop.request);
}

void DlmsPanel::_billing_line_follows_link()
{
    if (!_billing_stop) {
        // Words of the link's state from elsewhere hold no longer once the
        // gateway answers.
        if (link_state() == LinkState::Good && says_link_state(lbl_billing_msg->text()))
            _set_billing_line(QString(), msg_idle());
        return;
    }
    // An answer over a link that holds has left no silence in the count.
    if (_billing_stop->timed_out && !link_refuses_requests() && _error_count == 0)
        _billing_stop->silence_ended = true;
    const BillingStop stop = *_billing_stop;
    const QString now = _billing_stop_text(stop, false);
    if (now.isEmpty()) {
        _set_billing_line(QString(), msg_idle());
        return;
    }
    if (now == lbl_billing_msg->text())
        return;
    _set_billing_line(now, msg_error());
    _billing_stop = stop;
}

void DlmsPanel::_set_billing_line(const QString &text, const QString &style)
{
    // Whatever the line says now is no longer the stop of a read.
    _billing_stop.reset();
    lbl_billing_msg->setText(text);
    lbl_billing_msg->setStyleSheet(style);
}

void DlmsPanel::_on_billing_data_ready(const SectionRows &items)
{
    _set_section_rows(SECTION_BILLING(), items);
    _set_billing_line(count_text(items.size(), SL("%1 record read"), SL("%1 records read")), msg_success());
    billing_read_ended(btn_read_billing);
}

void DlmsPanel::_on_billing_error(const QString &err_msg)
{
    _set_billing_line(billing_failed_text(err_msg), msg_error());
    billing_read_ended(btn_read_billing);
}

// ================================================================= billing profiles

void DlmsPanel::_on_billing_profile_changed(int index)
{
    const QString path = combo_billing_profile->itemData(index).toString();
    if (path.isEmpty()) {
        _billing_profile_items.clear();
        _billing_profile_name = SL("none");
        _billing_profile_path.clear();
        lbl_profile_status->setText(no_profile_text());
        lbl_profile_status->setStyleSheet(badge_no_profile());
        _refresh_billing_descriptions();
        return;
    }
    QString error;
    const auto profile = load_profile_file(path, &error);
    if (!profile || profile->items.isEmpty()) {
        // The file changed or went since it was listed: the profile in use
        // stays, and so does the list's choice of it.
        _select_profile_in_use();
        message_box::warning(this, SL("Profile error"),
                             SL("The profile could not be loaded: %1\nThe profile in use is kept.")
                                 .arg(profile ? SL("the file holds no billing profile entries.") : error));
        return;
    }
    _apply_profile(*profile, path);
}

void DlmsPanel::_apply_profile(const BillingProfile &profile, const QString &path)
{
    _billing_profile_items = profile.items;
    _billing_profile_name = profile.name;
    _billing_profile_path = path;
    lbl_profile_status->setText(SL("Profile: %1 (%2)")
                                    .arg(profile.name, count_text(profile.items.size(), SL("%1 item"), SL("%1 items"))));
    lbl_profile_status->setStyleSheet(badge_ready());
    _refresh_billing_descriptions();
}

void DlmsPanel::_select_profile_in_use()
{
    int in_use = 0;  // the no-profile entry
    for (int i = 1; i < combo_billing_profile->count(); ++i)
        if (!_billing_profile_path.isEmpty() && combo_billing_profile->itemData(i).toString() == _billing_profile_path)
            in_use = i;
    const QSignalBlocker quiet(combo_billing_profile);
    combo_billing_profile->setCurrentIndex(in_use);
}

void DlmsPanel::_on_import_profile_clicked()
{
    const QString path = profile_file_picker
                             ? profile_file_picker()
                             : QFileDialog::getOpenFileName(this, SL("Import billing profile"), QString(),
                                                            SL("Billing profiles (*.json *.csv);;JSON files "
                                                               "(*.json);;CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    QString error;
    const auto profile = load_profile_file(path, &error);
    if (!profile) {
        message_box::critical(this, SL("Import failed"),
                              SL("The profile could not be loaded: %1\nThe profile in use is kept.").arg(error));
        return;
    }
    if (profile->items.isEmpty()) {
        message_box::warning(this, SL("Empty profile"),
                             SL("%1 holds no billing profile entries (a .json or .csv file is expected). "
                                "The profile in use is kept.")
                                 .arg(QFileInfo(path).fileName()));
        return;
    }
    const QString label = SL("%1 (%2)").arg(profile->name, QString::number(profile->items.size()));
    int found = -1;
    for (int i = 0; i < combo_billing_profile->count() && found < 0; ++i)
        if (combo_billing_profile->itemData(i).toString() == path || combo_billing_profile->itemText(i) == label)
            found = i;
    {
        // The profile just read is applied as read; selecting its entry
        // does not read the file a second time.
        const QSignalBlocker quiet(combo_billing_profile);
        if (found >= 0) {
            combo_billing_profile->setItemData(found, path);
            combo_billing_profile->setItemText(found, label);
            combo_billing_profile->setCurrentIndex(found);
        } else {
            combo_billing_profile->addItem(label, path);
            combo_billing_profile->setCurrentIndex(combo_billing_profile->count() - 1);
        }
    }
    _apply_profile(*profile, path);
    message_box::information(this, SL("Profile imported"),
                             SL("%1 imported from %2.")
                                 .arg(count_text(profile->items.size(), SL("%1 entry"), SL("%1 entries")), QFileInfo(path).fileName()));
}

void DlmsPanel::_refresh_billing_descriptions()
{
    const auto it = section_widgets.constFind(SECTION_BILLING());
    if (it == section_widgets.constEnd())
        return;
    int position = 0;
    for (const QString &name : it->order) {
        const QVector<QLabel *> labels = it->rows.value(name);
        if (labels.size() >= 5)
            _apply_description(labels[4], position);
        ++position;
    }
}

} // namespace orlune
