#include "panels/sensor/panel_qor_vek1.h"

#include "base/constants.h"
#include "core/float_text.h"
#include "core/scramble.h"
#include "panels/common/dialog_precheck.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/sensor/panel_qor_vek1_dialogs.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orlune {

using namespace qor_vek1;

namespace {

QFont bold_font(int points) { return QFont(base_font_family(), points, QFont::Bold); }

QString idle_text() { return SL("Not connected"); }

QString status_style(const QString &colour)
{
    return SL("QLabel { color: %1; }").arg(colour);
}
QString badge_style(const QString &colour)
{
    return SL("QLabel { background: %1; color: #ffffff; border-radius: 6px; }").arg(colour);
}
QString row_style(const QString &colour)
{
    return SL("QFrame#sensorRow { background: transparent; border: none; border-left: 4px solid %1; }").arg(colour);
}

// Register text of a channel (position p), as the data type reads it.
QString register_text(int p, bool floats)
{
    if (floats) {
        const int first = REG_DATA_FLOAT_BASE + 2 * p;
        return SL("%1/%2").arg(first).arg(QString::number(first + 1).right(2));
    }
    return QString::number(REG_DATA_INT_BASE + p);
}

} // namespace

QString QorVek1Panel::no_value_text() { return SL("--"); }

QString QorVek1Panel::unknown_input_text(int position)
{
    return SL("DI %1: --").arg(REG_DISCRETE_STATUS + position);
}

QString QorVek1Panel::unit_text(int sensor_type, int position)
{
    const QString temperature = QString::fromUtf8("\u00B0C");
    if (sensor_type == 3)
        return SL("%");
    if ((sensor_type == 1 || sensor_type == 2) && position == 1)
        return SL("%RH");
    if (sensor_type == 2 && position == 2)
        return SL("hPa");
    return temperature;
}

int QorVek1Panel::poll_interval(const QVariant &poll_ms)
{
    const auto ms = try_coerce_int(poll_ms);
    if (!ms)
        return DEFAULT_POLL_MS;
    return std::max(MIN_POLL_MS, *ms);
}

// ================================================================= construction

QorVek1Panel::QorVek1Panel(QWidget *parent) : PanelStatusBase(parent)
{
    PanelLinkRules rules;
    rules.announce_recovery = false;  // a shown sample ends an outage
    set_panel_link_rules(rules);
    set_comm_read_rules({.not_connected_box = false, .error_reply_box = false});
    _poll_ms = DEFAULT_POLL_MS;
    _current_baud_index = 9;  // 19200
    const PanelTheme &t = theme();
    setStyleSheet(SL("QorVek1Panel { background: %1; color: %2; }").arg(t.BG_COLOR, t.TEXT_COLOR));
    // A smaller title of its own, bordered in the theme's border colour while offline.
    set_title_look({.padding = SL("6px 12px"), .radius = 6, .font_size = 14,
                    .border_offline = SL("2px solid %1").arg(t.BORDER_COLOR)});
    _init_ui();
    poll_timer = new QTimer(this);
    connect(poll_timer, &QTimer::timeout, this, &QorVek1Panel::_trigger_poll);
}

QorVek1Panel::~QorVek1Panel() = default;

PanelStatusBase::LabelDefaults QorVek1Panel::_label_defaults() const
{
    const PanelTheme &t = theme();
    return {t.ANALOG_PADDING, 11, 20};
}

void QorVek1Panel::_init_ui()
{
    const PanelTheme &t = theme();
    auto *main = new QVBoxLayout(this);
    main->setSpacing(15);
    main->setContentsMargins(15, 15, 15, 15);

    auto *header = new QVBoxLayout;
    header->addWidget(make_brand_label(10, true));
    title_lbl = make_title_label(SL("Qor Vek1 Sensor Module"));
    title_lbl->setFont(bold_font(14));
    header->addWidget(title_lbl);
    main->addLayout(header);

    sensor_container = new QFrame;
    sensor_container->setObjectName(SL("sensorContainer"));
    sensor_container->setStyleSheet(
        SL("QFrame#sensorContainer { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(t.PANEL_COLOR, t.BORDER_COLOR));
    container_layout = new QVBoxLayout(sensor_container);
    container_layout->setSpacing(0);
    container_layout->setContentsMargins(0, 0, 0, 0);
    for (int n = 1; n <= 4; ++n) {
        SensorRow row = _create_sensor_row(n);
        container_layout->addWidget(row.container);
        if (n < 4) {
            auto *line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            line->setFixedHeight(1);
            line->setStyleSheet(SL("QFrame { background: %1; border: none; }").arg(t.BORDER_COLOR));
            container_layout->addWidget(line);
            row.line = line;
        }
        sensor_rows.append(row);
    }
    main->addWidget(sensor_container);
    main->addStretch();

    status_bar = _build_status_bar();
    status_bar->hide();
    main->addWidget(status_bar);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->setContentsMargins(0, 5, 0, 5);
    const QString button_style =
        SL("QPushButton { background: %1; color: #ffffff; border: none; border-radius: 6px; padding: 4px 16px; "
           "font-weight: bold; } QPushButton:pressed { background: #1d4ea0; }")
            .arg(t.ACCENT_COLOR);
    auto make_button = [&](const QString &caption) {
        auto *b = new QPushButton(caption);
        b->setStyleSheet(button_style);
        b->setFixedHeight(40);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
        return b;
    };
    btn_sensor_cfg = make_button(SL("Sensor type"));
    btn_data_type = make_button(SL("Data type"));
    btn_baud = make_button(SL("Communication settings"));
    connect(btn_sensor_cfg, &QPushButton::clicked, this, &QorVek1Panel::_open_sensor_config);
    connect(btn_data_type, &QPushButton::clicked, this, &QorVek1Panel::_open_data_type);
    connect(btn_baud, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });
    main->addLayout(buttons);
}

QorVek1Panel::SensorRow QorVek1Panel::_create_sensor_row(int n)
{
    const PanelTheme &t = theme();
    SensorRow row;
    row.container = new QFrame;
    row.container->setObjectName(SL("sensorRow"));
    row.container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row.container->setFixedHeight(60);
    row.container->setStyleSheet(row_style(SL("transparent")));
    auto *layout = new QHBoxLayout(row.container);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(12);
    row.name_lbl = new QLabel(SL("Sensor %1 (%2)").arg(n).arg(REG_DATA_INT_BASE + n - 1));
    row.name_lbl->setFont(bold_font(11));
    row.name_lbl->setMinimumWidth(260);
    row.val_lbl = new QLabel(no_value_text());
    row.val_lbl->setFont(bold_font(16));
    row.val_lbl->setMinimumWidth(140);
    row.val_lbl->setAlignment(Qt::AlignCenter);
    row.status_lbl = new QLabel(SL("DI %1").arg(REG_DISCRETE_STATUS + n - 1));
    row.status_lbl->setFont(bold_font(9));
    row.status_lbl->setAlignment(Qt::AlignCenter);
    row.status_lbl->setFixedSize(130, 26);
    row.status_lbl->setStyleSheet(SL("QLabel { background: %1; color: #6b7785; border-radius: 6px; }").arg(t.INPUT_COLOR));
    layout->addWidget(row.name_lbl);
    layout->addWidget(row.val_lbl);
    layout->addStretch();
    layout->addWidget(row.status_lbl);
    return row;
}

QFrame *QorVek1Panel::_build_status_bar()
{
    const PanelTheme &t = theme();
    auto *frame = new QFrame;
    frame->setStyleSheet(SL("QFrame { background: %1; border-radius: 6px; }").arg(t.PANEL_COLOR));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(10, 5, 10, 5);
    status_label = new QLabel(idle_text());
    status_label->setFont(bold_font(11));
    status_label->setFixedHeight(30);
    layout->addWidget(status_label);
    layout->addStretch();
    return frame;
}

// ================================================================= worker

PanelWorkerBase *QorVek1Panel::create_worker()
{
    return new QorVek1Worker;
}

QorVek1Worker *QorVek1Panel::sensor_worker() const
{
    return qobject_cast<QorVek1Worker *>(_worker_object());
}

void QorVek1Panel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<QorVek1Worker *>(base);
    // "Write type" is a click of the worker's: it waits behind the request
    // on the wire, not behind the rest of the poll step, and a Scan or a
    // choice waits for it. The data type stays in line with the reads.
    const auto session = [this] { return current_session(); };
    connect_click(this, &QorVek1Panel::_sig_set_sensor_type, w, &QorVek1Worker::write_sensor_type, ClickKind::Write,
                  session);
    connect_click(this, &QorVek1Panel::_sig_set_float_mode, w, &QorVek1Worker::set_float_mode, ClickKind::Setting,
                  session);
    connect_result(w, &QorVek1Worker::data_ready, [this](const SensorSample &s) { _update_ui_data(s); });
    connect_result(w, &QorVek1Worker::config_read, [this](int t) { _on_config_read(t); });
}

// ================================================================= host operations

void QorVek1Panel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    // The module's attach rule decides whether the panel detaches first.
    _take_connection(std::move(client_), unit_id_, poll_ms, DEFAULT_POLL_MS);
    _poll_ms = poll_interval(poll_ms);
    mode = mode_;
    start_worker_session();
    _take_type_of_module();
    Q_EMIT _sig_set_float_mode(is_float_mode);
    _safe_start_timer(poll_timer, _poll_ms);
    set_online_status(status_label, unit_id);
}

void QorVek1Panel::_take_type_of_module()
{
    // The module the type was read from is the one the panel holds now (an
    // attach that ends an outage, the host re-opening the same link): the
    // rows keep it, and so does the worker, which learns the type anew in
    // every attachment, until a read says otherwise. Any other module (a
    // detach came between, another link or unit id) starts from the
    // four-row layout with no type.
    if (!sensor_type_known || _type_epoch != module_epoch()) {
        current_sensor_type = 0;
        sensor_type_known = false;
        _lay_out_rows();
        return;
    }
    if (QorVek1Worker *w = sensor_worker()) {
        const int type = current_sensor_type;
        // Queued behind the session's configure.
        QMetaObject::invokeMethod(w, [w, type] { w->keep_known_type(type); }, Qt::QueuedConnection);
    }
}

bool QorVek1Panel::refresh_values(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                                  const QVariant &poll_ms)
{
    if (!_apply_refresh(std::move(client_), unit_id_, mode_, poll_ms, DEFAULT_POLL_MS))
        return false;
    if (poll_ms.isValid())
        _poll_ms = poll_interval(poll_ms);
    // The worker always takes the client and unit id just handed over.
    const bool live = start_worker_session();
    _take_type_of_module();
    Q_EMIT _sig_set_float_mode(is_float_mode);
    poll_timer->stop();
    _safe_start_timer(poll_timer, _poll_ms);
    set_online_status(status_label, unit_id);
    _trigger_poll();
    return live;
}

void QorVek1Panel::detach_client()
{
    _safe_stop_timer(poll_timer);
    _safe_stop_timer(_addr_timer);
    end_worker_session();
    _drop_connection();
    set_offline_status(status_label, idle_text());
}

void QorVek1Panel::_trigger_poll()
{
    if (connected)
        emit_poll();
}

void QorVek1Panel::closeEvent(QCloseEvent *event)
{
    _safe_stop_timer(_addr_timer);
    detach_client();
    PanelStatusBase::closeEvent(event);
}

// ================================================================= layout and values

void QorVek1Panel::set_row_visible(int index, bool visible)
{
    const SensorRow &row = sensor_rows[index];
    row.container->setVisible(visible);
    if (row.line)
        row.line->setVisible(visible);
}

void QorVek1Panel::_update_layout_for_type(int type_val)
{
    const bool f = is_float_mode;
    switch (type_val) {
    case 0:
        for (int p = 0; p < 4; ++p) {
            set_row_visible(p, true);
            sensor_rows[p].name_lbl->setText(SL("Sensor %1 (%2)").arg(p + 1).arg(register_text(p, f)));
        }
        break;
    case 1:
    case 2:
        set_row_visible(0, true);
        sensor_rows[0].name_lbl->setText(SL("Temperature (%1)").arg(register_text(0, f)));
        set_row_visible(1, true);
        sensor_rows[1].name_lbl->setText(SL("Relative humidity (%1)").arg(register_text(1, f)));
        set_row_visible(2, type_val == 2);
        if (type_val == 2)
            sensor_rows[2].name_lbl->setText(SL("Air pressure (%1)").arg(register_text(2, f)));
        set_row_visible(3, false);
        break;
    case 3:
        set_row_visible(0, true);
        if (sensor_rows[0].line)
            sensor_rows[0].line->setVisible(false);
        sensor_rows[0].name_lbl->setText(SL("Value (%1)").arg(register_text(0, f)));
        set_row_visible(1, false);
        set_row_visible(2, false);
        set_row_visible(3, false);
        break;
    default:
        // A type the panel does not know: the rows stay as they are.
        break;
    }
}

void QorVek1Panel::_lay_out_rows()
{
    if (sensor_type_known) {
        _update_layout_for_type(current_sensor_type);
        return;
    }
    // No type read yet: the four channels the cycle reads, each with its
    // register only; a caption or unit of a type would name a quantity the
    // module has not told.
    for (int p = 0; p < 4; ++p) {
        set_row_visible(p, true);
        sensor_rows[p].name_lbl->setText(SL("Channel %1 (%2)").arg(p + 1).arg(register_text(p, is_float_mode)));
    }
}

void QorVek1Panel::_on_config_read(int type_val)
{
    if (type_val == current_sensor_type)
        return;
    // The cycle's stand-in for a type not read is the type the rows already
    // have (0 from the attach on, else the one read last), so a type that
    // differs was read from the module.
    current_sensor_type = type_val;
    sensor_type_known = true;
    _type_epoch = module_epoch();
    _update_layout_for_type(type_val);
}

void QorVek1Panel::on_outage_started()
{
    show_values_unknown();
}

void QorVek1Panel::show_values_unknown()
{
    for (int p = 0; p < sensor_rows.size(); ++p) {
        const SensorRow &row = sensor_rows[p];
        row.val_lbl->setText(no_value_text());
        row.status_lbl->setText(unknown_input_text(p));
        row.status_lbl->setStyleSheet(dic::offline_indicator_style());
        row.container->setStyleSheet(row_style(SL("transparent")));
    }
}

void QorVek1Panel::_update_ui_data(const SensorSample &data)
{
    if (_comm_down && client) {
        _comm_down = false;
        connected = true;
    }
    const PanelTheme &t = theme();
    set_online_status(status_label, unit_id);
    Q_EMIT comm_ok();
    if (data.sensor_type != current_sensor_type || data.type_known != sensor_type_known) {
        current_sensor_type = data.sensor_type;
        sensor_type_known = data.type_known;
        _lay_out_rows();
    }
    if (sensor_type_known)
        _type_epoch = module_epoch();
    for (int p = 0; p < sensor_rows.size(); ++p) {
        const SensorRow &row = sensor_rows[p];
        // Rows hidden by the layout keep what they showed.
        if (row.container->isHidden())
            continue;
        const std::optional<double> value = p < data.values.size() ? data.values[p] : std::nullopt;
        const bool input_set = p < data.inputs.size() && data.inputs[p];
        // Without a type read the value stands plain: no unit of a quantity.
        const QString unit = sensor_type_known ? unit_text(current_sensor_type, p) : QString();
        const int ref = REG_DISCRETE_STATUS + p;
        QString text = no_value_text();
        if (value && std::isfinite(*value)) {
            text = is_float_mode ? format_fixed_decimals(*value, 2)
                                 : QString::number(static_cast<long long>(std::trunc(*value)));
            if (!unit.isEmpty())
                text = SL("%1 %2").arg(text, unit);
        }
        const QString colour = input_set ? t.ERROR_COLOR : t.ONLINE_COLOR;
        row.status_lbl->setText(input_set ? SL("DI %1: FAULT").arg(ref) : SL("DI %1: OK").arg(ref));
        row.status_lbl->setStyleSheet(badge_style(colour));
        row.container->setStyleSheet(row_style(colour));
        row.val_lbl->setText(text);
    }
}

// ================================================================= configuration

void QorVek1Panel::_open_sensor_config()
{
    // Refused only where the panel is not connected, in the words of the
    // link's state as the settings button and every other opener give them.
    if (!dialog_precheck(this, this, connected, false))
        return;
    if (_sensor_dialog) {
        _sensor_dialog->raise();
        return;
    }
    auto *dlg = new SensorConfigDialog(
        this, sensor_type_known ? std::optional<int>(current_sensor_type) : std::nullopt);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    _sensor_dialog = dlg;
    connect(dlg, &QDialog::finished, this, [this, dlg](int result) {
        if (_sensor_dialog == dlg)
            _sensor_dialog = nullptr;
        // Only a type the module knows is sent; the rows follow the read-back.
        if (result == QDialog::Accepted && _worker_object() && dlg->selected_type >= SENSOR_TYPE_MIN &&
            dlg->selected_type <= SENSOR_TYPE_MAX)
            Q_EMIT _sig_set_sensor_type(dlg->selected_type);
    });
    dlg->open();
}

void QorVek1Panel::_open_data_type()
{
    if (_data_type_dialog) {
        _data_type_dialog->raise();
        return;
    }
    auto *dlg = new DataTypeDialog(this, is_float_mode);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    _data_type_dialog = dlg;
    connect(dlg, &QDialog::finished, this, [this, dlg](int result) {
        if (_data_type_dialog == dlg)
            _data_type_dialog = nullptr;
        if (result != QDialog::Accepted)
            return;
        is_float_mode = dlg->use_float;
        if (_worker_object())
            Q_EMIT _sig_set_float_mode(is_float_mode);
        _lay_out_rows();
    });
    dlg->open();
}

} // namespace orlune
