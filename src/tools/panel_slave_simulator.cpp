#include "tools/panel_slave_simulator.h"

#include "base/constants.h"
#include "core/coerce.h"
#include "core/message_box.h"
#include "core/register_refs.h"
#include "core/scramble.h"
#include "platform/tool_window.h"
#include "tools/slave_sim_convert.h"
#include "tools/slave_sim_dialogs.h"
#include "tools/slave_sim_style.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orlune::slave_sim {

QString START_CAPTION() { return SL("Start Modbus slave"); }
QString STARTING_CAPTION() { return SL("Starting..."); }
QString STOP_CAPTION() { return SL("Stop server"); }
QString STOPPING_CAPTION() { return SL("Stopping..."); }
QString IDLE_STATUS_TEXT() { return SL("Offline"); }
QString ERROR_STATUS_TEXT() { return SL("Error"); }
QString SET_BIT_TEXT() { return SL("ON"); }
QString CLEAR_BIT_TEXT() { return SL("OFF"); }

namespace {

const char *const FC_PROPERTY = "fc";

QString param_mode(const SimLinkParams &params)
{
    return has_param(params, simkey::mode()) ? param_text(params, simkey::mode()) : MODE_TCP();
}

} // namespace

// ---------------------------------------------------------------- construction

SlaveSimulatorPanel::SlaveSimulatorPanel(QWidget *parent) : QWidget(parent)
{
    _ds = std::make_shared<SimDatastore>(NUM_REGS_BIT, NUM_REGS_REG, 1);
    _last_remote_ip = no_value_text();

    const SimLinkParams prefs = _load_sim_prefs();
    _params = link_params_from_prefs(prefs);
    _fc_settings = view_settings_from_prefs(prefs);
    _func_code = FC_DI;
    const FcViewSettings &s = _fc_settings[_func_code];
    _address = s.address;
    _length = s.length;
    _data_type = s.data_type;

    _auto_timer = new QTimer(this);
    _auto_timer->setInterval(1000);
    QObject::connect(_auto_timer, &QTimer::timeout, this, &SlaveSimulatorPanel::_auto_increment_tick);
    _display_timer = new QTimer(this);
    _display_timer->setInterval(500);
    QObject::connect(_display_timer, &QTimer::timeout, this, &SlaveSimulatorPanel::_refresh_table);
    _status_timer = new QTimer(this);
    _status_timer->setInterval(500);
    QObject::connect(_status_timer, &QTimer::timeout, this, &SlaveSimulatorPanel::_update_client_status);

    _build_ui();
    auto *shortcut = new QShortcut(QKeySequence(SL("F5")), this);
    QObject::connect(shortcut, &QShortcut::activated, this, &SlaveSimulatorPanel::_on_connect_clicked);
    _rebuild_table_model();
    _display_timer->start(500);
}

SlaveSimulatorPanel::~SlaveSimulatorPanel()
{
    // A server may still read the image after the panel is gone (a thread that
    // outlived its wait); its reads no longer report here.
    if (_ds)
        _ds->set_on_access({});
    if (_worker)
        _worker->stop();
    _release_server_thread();
}

void SlaveSimulatorPanel::_build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setSpacing(6);
    main->setContentsMargins(10, 10, 10, 8);

    auto *title_row = new QHBoxLayout;
    title_row->setContentsMargins(0, 0, 0, 0);
    title_row->setSpacing(10);
    auto *heading = new QLabel(SL("Modbus Slave Simulator"), this);
    QFont hf(PANEL_FONT_FAMILY(), 18);
    hf.setBold(true);
    heading->setFont(hf);
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(heading_style());
    connect_btn = new QPushButton(START_CAPTION(), this);
    connect_btn->setFixedHeight(45);
    connect_btn->setFixedWidth(260);
    QFont bf(PANEL_FONT_FAMILY(), 11);
    bf.setBold(true);
    connect_btn->setFont(bf);
    connect_btn->setStyleSheet(_btn_blue());
    QObject::connect(connect_btn, &QPushButton::clicked, this, &SlaveSimulatorPanel::_on_connect_clicked);
    title_row->addWidget(connect_btn, 0);
    title_row->addWidget(heading, 1);

    main->addLayout(title_row);
    main->addWidget(_build_controls());
    main->addWidget(_build_table(), 1);
    auto *footer = new QWidget(this);
    auto *footer_layout = new QVBoxLayout(footer);
    footer_layout->setContentsMargins(0, 0, 0, 0);
    footer_layout->setSpacing(10);
    footer_layout->addWidget(_build_status_bar());
    main->addWidget(footer);
}

QGroupBox *SlaveSimulatorPanel::_build_controls()
{
    auto *group = new QGroupBox(SL("Register image and view"), this);
    group->setStyleSheet(controls_group_style());
    auto *v = new QVBoxLayout(group);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(8);

    auto *tabs = new QHBoxLayout;
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(8);
    const QList<QPair<QString, int>> tab_defs = {{SL("Coils (0x)"), FC_COIL},
                                                 {SL("Discrete inputs (1x)"), FC_DI},
                                                 {SL("Holding registers (4x)"), FC_HR},
                                                 {SL("Input registers (3x)"), FC_IR}};
    for (const auto &def : tab_defs) {
        auto *btn = new QPushButton(def.first, group);
        btn->setCheckable(true);
        btn->setProperty(FC_PROPERTY, def.second);
        btn->setMinimumHeight(34);
        btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QObject::connect(btn, &QPushButton::clicked, this, [this, btn](bool) { _on_tab_clicked(btn); });
        tabs->addWidget(btn);
        _tab_btns.append(btn);
    }
    v->addLayout(tabs);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->setContentsMargins(0, 0, 0, 0);
    auto _lbl = [group](const QString &text) { return new QLabel(text, group); };
    row->addWidget(_lbl(SL("Start address:")));
    addr_spin = new QSpinBox(group);
    addr_spin->setRange(1, NUM_REGS_BIT);
    {
        const QSignalBlocker block(addr_spin);
        addr_spin->setValue(_address);
    }
    addr_spin->setFixedSize(90, 30);
    QObject::connect(addr_spin, &QSpinBox::valueChanged, this, [this](int) { _on_settings_changed(); });
    row->addWidget(addr_spin);
    row->addSpacing(6);
    row->addWidget(_lbl(SL("Length:")));
    len_spin = new QSpinBox(group);
    len_spin->setRange(1, NUM_REGS_BIT);
    {
        const QSignalBlocker block(len_spin);
        len_spin->setValue(_length);
    }
    len_spin->setFixedSize(90, 30);
    QObject::connect(len_spin, &QSpinBox::valueChanged, this, [this](int) { _on_settings_changed(); });
    row->addWidget(len_spin);
    row->addSpacing(6);
    _dt_label = _lbl(SL("Data type:"));
    row->addWidget(_dt_label);
    data_type_combo = new QComboBox(group);
    data_type_combo->setFixedHeight(30);
    data_type_combo->setMinimumWidth(148);
    data_type_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (SimDataType t : all_data_types())
        data_type_combo->addItem(data_type_label(t), data_type_key(t));
    {
        const QSignalBlocker block(data_type_combo);
        const int i = data_type_combo->findData(_data_type);
        if (i >= 0)
            data_type_combo->setCurrentIndex(i);
    }
    QObject::connect(data_type_combo, &QComboBox::currentIndexChanged, this, [this](int) { _on_data_type_changed(); });
    row->addWidget(data_type_combo);
    row->addSpacing(10);
    row->addStretch();
    v->addLayout(row);

    // The two image actions: live values in input registers 30001-30003, and
    // back to an all-zero image.
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    actions->addStretch();
    auto_check = new QCheckBox(SL("Auto-increment 30001-30003"), group);
    auto_check->setToolTip(SL("Once a second: 30001 counts up by 1, 30002 by 10, 30003 shows the tick count."));
    QObject::connect(auto_check, &QCheckBox::toggled, this, &SlaveSimulatorPanel::_on_auto_toggle);
    actions->addWidget(auto_check);
    reset_btn = new QPushButton(SL("Reset image"), group);
    reset_btn->setToolTip(SL("Sets every coil and discrete input off and every register to 0."));
    QObject::connect(reset_btn, &QPushButton::clicked, this, &SlaveSimulatorPanel::_on_reset_clicked);
    actions->addWidget(reset_btn);
    v->addLayout(actions);

    func_combo = new QComboBox(group);
    func_combo->addItem(SL("Discrete inputs"), FC_DI);
    func_combo->addItem(SL("Coils"), FC_COIL);
    func_combo->addItem(SL("Input registers"), FC_IR);
    func_combo->addItem(SL("Holding registers"), FC_HR);
    func_combo->setCurrentIndex(0);
    QObject::connect(func_combo, &QComboBox::currentIndexChanged, this, [this](int) { _on_settings_changed(); });
    func_combo->hide();
    v->addWidget(func_combo);

    _style_tab_btns();
    _update_dt_visibility();
    _update_spinbox_limits();
    return group;
}

QTableWidget *SlaveSimulatorPanel::_build_table()
{
    table = new QTableWidget(0, 3, this);
    table->setHorizontalHeaderLabels({SL("Index"), SL("Address"), SL("Value")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnWidth(0, 50);
    table->setColumnWidth(1, 90);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setShowGrid(true);
    table->setStyleSheet(table_style());
    QObject::connect(table, &QTableWidget::cellDoubleClicked, this, &SlaveSimulatorPanel::_on_cell_double_clicked);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return table;
}

QWidget *SlaveSimulatorPanel::_build_status_bar()
{
    auto *frame = new QFrame(this);
    auto *layout = new QHBoxLayout(frame);
    layout->setSpacing(8);
    layout->setContentsMargins(0, 0, 0, 0);
    _status_label = new QLabel(IDLE_STATUS_TEXT(), frame);
    _status_label->setWordWrap(true);
    _status_label->setStyleSheet(idle_status_style());
    _status_label->setMinimumHeight(40);
    layout->addWidget(_status_label, 1);
    return frame;
}

// ---------------------------------------------------------------- view

void SlaveSimulatorPanel::_save_prefs()
{
    _save_sim_prefs(prefs_record(_params, _fc_settings));
}

void SlaveSimulatorPanel::_on_settings_changed()
{
    FcViewSettings &cur = _fc_settings[_func_code];
    cur.address = addr_spin->value();
    cur.length = len_spin->value();
    cur.data_type = data_type_combo->currentData().toString();
    const int new_code = func_combo->currentData().toInt();
    if (new_code != _func_code) {
        _func_code = new_code;
        const FcViewSettings stored = _fc_settings.value(_func_code, default_view_settings());
        _update_spinbox_limits();
        const QSignalBlocker b1(addr_spin), b2(len_spin), b3(data_type_combo);
        addr_spin->setValue(stored.address);
        len_spin->setValue(stored.length);
        if (const int i = data_type_combo->findData(stored.data_type); i >= 0)
            data_type_combo->setCurrentIndex(i);
    }
    const FcViewSettings &now = _fc_settings[_func_code];
    _address = now.address;
    _length = now.length;
    _data_type = now.data_type;
    _update_dt_visibility();
    _style_tab_btns();
    _update_spinbox_limits();
    _rebuild_table_model();
    _read_once();
    _save_prefs();
}

void SlaveSimulatorPanel::_on_data_type_changed()
{
    _data_type = data_type_combo->currentData().toString();
    _fc_settings[_func_code].data_type = _data_type;
    _rebuild_table_model();
    _read_once();
    _save_prefs();
}

void SlaveSimulatorPanel::_on_tab_clicked(QPushButton *btn)
{
    const int fc = btn->property(FC_PROPERTY).toInt();
    if (const int i = func_combo->findData(fc); i >= 0)
        func_combo->setCurrentIndex(i);
    _func_code = fc;
    _update_spinbox_limits();
    // A click on the tab on show would uncheck it; exactly one tab stays checked.
    _style_tab_btns();
}

void SlaveSimulatorPanel::_style_tab_btns()
{
    for (QPushButton *btn : _tab_btns) {
        const int code = btn->property(FC_PROPERTY).toInt();
        const bool active = code == _func_code;
        btn->setStyleSheet(active ? _fc_tab_active(code) : _fc_tab_inactive());
        btn->setChecked(active);
    }
}

void SlaveSimulatorPanel::_update_dt_visibility()
{
    const bool regs = !is_bit_table(_func_code);
    _dt_label->setVisible(regs);
    data_type_combo->setVisible(regs);
}

int SlaveSimulatorPanel::_max_for_current_fc() const
{
    return is_bit_table(_func_code) ? NUM_REGS_BIT : NUM_REGS_REG;
}

void SlaveSimulatorPanel::_update_spinbox_limits()
{
    const QSignalBlocker b1(addr_spin), b2(len_spin);
    addr_spin->setMaximum(_max_for_current_fc());
    len_spin->setMaximum(_max_for_current_fc());
}

QString SlaveSimulatorPanel::_addr_display(int offset_1based) const
{
    return QString::number(table_ref(_func_code, offset_1based));
}

int SlaveSimulatorPanel::_get_reg_count_needed() const
{
    return registers_for_key(_data_type);
}

void SlaveSimulatorPanel::_rebuild_table_model()
{
    const QSignalBlocker block(table);
    table->setRowCount(_length);
    const QColor text(TEXT_COLOR());
    const QColor white(WHITE());
    const QColor index_bg(INDEX_COLUMN_COLOR());
    for (int i = 0; i < _length; ++i) {
        auto *idx = new QTableWidgetItem(QString::number(i));
        auto *addr = new QTableWidgetItem(_addr_display(_address + i));
        auto *val = new QTableWidgetItem(no_value_text());
        for (QTableWidgetItem *it : {idx, addr, val})
            it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        idx->setForeground(text);
        idx->setBackground(index_bg);
        addr->setForeground(text);
        addr->setBackground(white);
        val->setBackground(white);
        val->setForeground(text);
        val->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        table->setItem(i, 0, idx);
        table->setItem(i, 1, addr);
        table->setItem(i, 2, val);
    }
}

void SlaveSimulatorPanel::_refresh_table()
{
    const int start = _address - 1;
    const int n = _get_reg_count_needed();
    const int limit = _ds->_num_for_fc(_func_code);
    const int count = std::min(_length + n - 1, limit - start);
    if (count <= 0)
        return;
    const QVector<quint16> vals = _ds->get_values(_func_code, start, count);
    if (vals.isEmpty())
        return;
    const bool bits = is_bit_table(_func_code);
    const QString set_bg = has_fc_colors(_func_code) ? FC_COLORS(_func_code).main_color : ACCENT_COLOR();
    QFont plain(PANEL_FONT_FAMILY(), 10);
    QFont bold = plain;
    bold.setBold(true);
    const QColor white(WHITE()), text(TEXT_COLOR()), set_color(set_bg), set_text(SET_BIT_TEXT_COLOR());

    const QSignalBlocker block(table);
    for (int r = 0; r < _length; ++r) {
        QTableWidgetItem *cell = table->item(r, 2);
        if (!cell)
            continue;
        if (bits) {
            const bool on = r < vals.size() && vals[r] != 0;
            cell->setText(on ? SET_BIT_TEXT() : CLEAR_BIT_TEXT());
            cell->setBackground(on ? set_color : white);
            cell->setForeground(on ? set_text : text);
            cell->setFont(on ? bold : plain);
            continue;
        }
        QString shown;
        if (n == 1) {
            shown = DataTypeConverter::convert_value(r < vals.size() ? QVector<quint16>{vals[r]} : QVector<quint16>{},
                                                     _data_type);
        } else if (r % n == 0) {
            QVector<quint16> regs;
            if (r + n <= vals.size())
                for (int k = r + n - 1; k >= r; --k)
                    regs.append(vals[k]);
            shown = DataTypeConverter::convert_value(regs, _data_type);
        }
        cell->setText(shown);
        cell->setBackground(white);
        cell->setForeground(text);
        cell->setFont(plain);
    }
    if (_running)
        _update_client_status();
}

void SlaveSimulatorPanel::_read_once()
{
    _refresh_table();
}

void SlaveSimulatorPanel::_on_cell_double_clicked(int row, int)
{
    const bool bits = is_bit_table(_func_code);
    const int needed = bits ? 1 : _get_reg_count_needed();
    const int anchor_row = row - row % needed;
    const int ds_index = _address - 1 + anchor_row;
    const int limit = _ds->_num_for_fc(_func_code);
    if (ds_index < 0 || ds_index >= limit)
        return;
    if (ds_index + needed > limit) {
        // Half a value cannot be stored: say so rather than write a part of it.
        message_box::information(this, SL("Value does not fit"),
                                 SL("A value of this data type needs %1 registers; from %2 on the table has only %3.")
                                     .arg(needed)
                                     .arg(_addr_display(ds_index + 1))
                                     .arg(limit - ds_index));
        return;
    }
    QString current_text = SL("0");
    bool current_on = false;
    if (bits) {
        const QVector<quint16> v = _ds->get_values(_func_code, ds_index, 1);
        current_on = !v.isEmpty() && v[0] != 0;
    } else {
        const QVector<quint16> raw = _ds->get_values(_func_code, ds_index, needed);
        if (raw.size() >= needed) {
            QVector<quint16> regs(raw.rbegin(), raw.rend());
            current_text = DataTypeConverter::convert_value(regs, _data_type);
        }
    }
    const auto ds = _ds;   // the image the dialog was opened for
    const int fc = _func_code;
    const QString type = _data_type;
    EditValueDialog dlg(this, fc, ds_index, current_text, current_on, type);
    if (dlg.exec() != QDialog::Accepted)
        return;
    const auto value = dlg.get_value();
    if (!value)
        return;
    if (bits) {
        ds->set_value(fc, ds_index, std::get<bool>(*value) ? 1 : 0);
    } else {
        const auto words = DataTypeConverter::pack_value(*value, type);
        if (!words)
            return;   // the dialog refuses what cannot be packed; nothing to write
        QVector<int> w;
        for (quint16 x : *words)
            w.append(x);
        ds->set_values(fc, ds_index, w);
    }
    _refresh_table();
}

// ---------------------------------------------------------------- server control

void SlaveSimulatorPanel::_on_connect_clicked()
{
    if (_running) {
        _stop_server();
        return;
    }
    if (_starting)
        return;
    ConnectionDialog dlg(this, _params.is_object() ? _params : SimLinkParams::object());
    if (dlg.exec() != QDialog::Accepted)
        return;
    _apply_link_params(dlg.get_params());
}

void SlaveSimulatorPanel::_apply_link_params(const SimLinkParams &params)
{
    _params = params.is_object() ? params : SimLinkParams::object();
    _save_prefs();
    int did = 1;
    if (has_param(_params, simkey::device_id()))
        if (const auto v = loose_int(_params.at(simkey::device_id().toStdString())); v && *v >= 1 && *v <= 247)
            did = int(*v);
    if (_ds)
        _ds->set_on_access({});
    _ds = std::make_shared<SimDatastore>(NUM_REGS_BIT, NUM_REGS_REG, did);
    _install_access_hook();
    _start_server();
}

void SlaveSimulatorPanel::_install_access_hook()
{
    const auto pending = _pending_accesses;
    const QPointer<SlaveSimulatorPanel> self(this);
    _ds->set_on_access([pending, self] {
        // Server thread: count, and post one status refresh for a burst of reads.
        QCoreApplication *app = QCoreApplication::instance();
        if (pending->fetch_add(1) == 0 && app)
            QMetaObject::invokeMethod(
                app,
                [self] {
                    if (self)
                        self->_on_datastore_accessed();
                },
                Qt::QueuedConnection);
    });
    _ds->set_server_reading(true);
}

void SlaveSimulatorPanel::_start_server()
{
    if (_running || _starting)
        return;
    _starting = true;
    _server_failed = false;
    connect_btn->setEnabled(false);
    connect_btn->setText(STARTING_CAPTION());
    _ds->reset();
    _rebuild_table_model();
    _refresh_table();

    // No parent: a thread must never be destroyed while it runs, so it is
    // deleted only after it has finished.
    _server_thread = new QThread;
    _server_thread->setObjectName(SL("sim-server"));
    _worker = new ServerWorker(_ds, _params);
    _worker->moveToThread(_server_thread);
    QObject::connect(_server_thread, &QThread::started, _worker, &ServerWorker::run);
    QObject::connect(_server_thread, &QThread::finished, _worker, &QObject::deleteLater);
    QObject::connect(_server_thread, &QThread::finished, _server_thread, &QObject::deleteLater);
    QObject::connect(_worker, &ServerWorker::started, this, &SlaveSimulatorPanel::_on_server_started, Qt::QueuedConnection);
    QObject::connect(_worker, &ServerWorker::stopped, this, &SlaveSimulatorPanel::_on_server_stopped, Qt::QueuedConnection);
    QObject::connect(_worker, &ServerWorker::error, this, &SlaveSimulatorPanel::_on_server_error, Qt::QueuedConnection);
    QObject::connect(_worker, &ServerWorker::client_connected, this, &SlaveSimulatorPanel::_on_client_connected,
                     Qt::QueuedConnection);
    QObject::connect(_worker, &ServerWorker::client_lost, this, &SlaveSimulatorPanel::_on_client_lost,
                     Qt::QueuedConnection);
    QObject::connect(_worker, &ServerWorker::request_counted, this, &SlaveSimulatorPanel::_on_request_counted,
                     Qt::QueuedConnection);
    _server_thread->start();
}

void SlaveSimulatorPanel::_on_server_started()
{
    if (!_worker)
        return;   // a late report of a run that has been dropped
    _starting = false;
    _running = true;
    _listening_port = _worker->listening_port();
    _last_remote_ip = no_value_text();
    _rx_count = 0;
    _tx_count = 0;
    _pending_accesses->store(0);
    connect_btn->setEnabled(true);
    connect_btn->setText(STOP_CAPTION());
    connect_btn->setFixedWidth(200);
    connect_btn->setStyleSheet(_btn_red());
    _status_label->setText(_build_online_status_text());
    _status_label->setStyleSheet(online_status_style());
    if (is_tcp_mode(param_mode(_params))) {
        _status_timer->start();
        _update_client_status();
    }
}

void SlaveSimulatorPanel::_stop_server()
{
    if (!_worker)
        return;
    _stopping = true;
    connect_btn->setEnabled(false);
    connect_btn->setText(STOPPING_CAPTION());
    _worker->stop();
}

void SlaveSimulatorPanel::_release_server_thread(int wait_ms)
{
    QThread *thread = _server_thread;
    _server_thread = nullptr;
    _worker = nullptr;   // deleted with its thread's end
    if (!thread)
        return;
    thread->quit();
    if (wait_ms > 0)
        thread->wait(wait_ms);
    // Finished or not, the thread deletes itself (and its worker) once it has
    // finished: nothing here destroys a running thread.
}

void SlaveSimulatorPanel::_show_idle_button()
{
    connect_btn->setText(START_CAPTION());
    connect_btn->setFixedWidth(300);
    connect_btn->setStyleSheet(_btn_blue());
}

void SlaveSimulatorPanel::_on_server_stopped()
{
    const bool failed = _server_failed;
    // The server has stopped serving: its thread ends right after, on its
    // own, and the window does not wait for it.
    _release_server_thread(0);
    _starting = false;
    _running = false;
    _listening_port = 0;
    _connected_clients.clear();
    _last_remote_ip = no_value_text();
    _rx_count = 0;
    _tx_count = 0;
    _pending_accesses->store(0);
    _status_timer->stop();
    _auto_timer->stop();
    {
        const QSignalBlocker block(auto_check);
        auto_check->setChecked(false);
    }
    _show_idle_button();
    if (failed) {
        _stopping = false;
        connect_btn->setEnabled(true);
        return;
    }
    _status_label->setText(IDLE_STATUS_TEXT());
    _status_label->setStyleSheet(idle_status_style());
    _stopping = false;
    connect_btn->setEnabled(true);
}

void SlaveSimulatorPanel::_on_server_error(const QString &msg)
{
    _server_failed = true;
    _starting = false;
    _release_server_thread(0);
    _running = false;
    _stopping = false;
    _connected_clients.clear();
    _rx_count = 0;
    _tx_count = 0;
    _show_idle_button();
    connect_btn->setEnabled(true);
    _status_label->setText(ERROR_STATUS_TEXT());
    _status_label->setStyleSheet(error_status_style());
    message_box::critical(this, SL("Server error"),
                          SL("The Modbus slave server could not be started or has stopped.\n\n%1\n\n"
                             "Check the link settings (port in use, serial port present and free) and start again.")
                              .arg(msg));
}

void SlaveSimulatorPanel::_on_client_connected(const QString &ip, int port)
{
    _last_remote_ip = ip;
    const QPair<QString, int> pair(ip, port);
    if (!_connected_clients.contains(pair))
        _connected_clients.append(pair);
    _update_client_status();
}

void SlaveSimulatorPanel::_on_client_lost(const QString &ip, int port)
{
    _connected_clients.removeAll(QPair<QString, int>(ip, port));
    _last_remote_ip = _connected_clients.isEmpty() ? no_value_text() : _connected_clients.last().first;
    _update_client_status();
}

void SlaveSimulatorPanel::_update_client_status()
{
    if (!_running || !is_tcp_mode(param_mode(_params)))
        return;
    _status_label->setText(_build_online_status_text());
    _status_label->setStyleSheet(online_status_style());
}

QString SlaveSimulatorPanel::_build_online_status_text() const
{
    auto number = [this](const QString &key, int fallback) {
        if (!has_param(_params, key))
            return fallback;
        const auto v = loose_int(_params.at(key.toStdString()));
        return v ? int(*v) : fallback;
    };
    const QString mode = param_mode(_params);
    const int tcp_port = _listening_port > 0 ? _listening_port : number(simkey::tcp_port(), DEFAULT_SERVER_TCP_PORT);
    const QString serial = param_text(_params, simkey::serial_port());
    const int baud = number(simkey::baud(), DEFAULT_SERVER_BAUD);
    const int did = number(simkey::device_id(), 1);
    const int stop_bits = number(simkey::stopbits(), 1);

    QString frame;
    bool index_ok = false;
    int index = 0;
    if (!has_param(_params, simkey::parity_index())) {
        index_ok = true;
    } else if (const auto v = loose_int(_params.at(simkey::parity_index().toStdString()))) {
        index = int(*v);
        index_ok = index >= 0 && index < PARITY_MODES().size();
    }
    if (index_ok) {
        frame = PARITY_MODES()[index];
    } else {
        QString letter = param_text(_params, simkey::parity());
        if (letter.isEmpty())
            letter = SL("N");
        frame = SL("8%1%2").arg(letter, QString::number(stop_bits));
    }
    const QString counters = SL("RX %1 / TX %2").arg(_rx_count).arg(_tx_count);

    if (is_tcp_mode(mode)) {
        const QString host = has_param(_params, simkey::host()) ? param_text(_params, simkey::host()) : DEFAULT_BIND_HOST();
        const QString shown = host == ALL_INTERFACES_HOST() ? _get_local_ip() : host;
        QString client = no_value_text();
        if (!_connected_clients.isEmpty())
            client = _connected_clients.last().first;
        else if (!_last_remote_ip.isEmpty())
            client = _last_remote_ip;
        const int n = int(_connected_clients.size());
        const QString more = n > 1 ? SL(" (+%1 more)").arg(n - 1) : QString();
        // One fill: a host or client address may hold '%' (an IPv6 zone).
        return SL("Online  |  %1  |  %2 on %3:%4  |  Client: %5%6  |  Unit id %7")
            .arg(counters, mode == MODE_RTU_OVER_TCP() ? SL("RTU over TCP") : SL("Modbus TCP"), shown,
                 QString::number(tcp_port), client, more, QString::number(did));
    }
    return SL("Online  |  %1  |  %2, %3 baud, %4  |  Unit id %5")
        .arg(counters, serial, QString::number(baud), frame, QString::number(did));
}

void SlaveSimulatorPanel::_on_datastore_accessed()
{
    const int n = _pending_accesses->exchange(0);
    if (n <= 0 || !_running)
        return;
    _rx_count += n;
    _tx_count += n;
    _status_label->setText(_build_online_status_text());
}

void SlaveSimulatorPanel::stop_polling()
{
    _display_timer->stop();
    _auto_timer->stop();
}

void SlaveSimulatorPanel::closeEvent(QCloseEvent *event)
{
    _display_timer->stop();
    _status_timer->stop();
    _auto_timer->stop();
    if (_worker)
        _worker->stop();
    _release_server_thread();
    if (event)
        event->accept();
}

// ---------------------------------------------------------------- image actions

void SlaveSimulatorPanel::_on_auto_toggle(bool state)
{
    if (state)
        _auto_timer->start();
    else
        _auto_timer->stop();
}

void SlaveSimulatorPanel::_auto_increment_tick()
{
    ++_auto_counter;
    const QVector<quint16> vals = _ds->get_values(FC_IR, 0, 3);
    if (vals.size() < 3)
        return;
    _ds->set_value(FC_IR, 0, (vals[0] + 1) % 60000);
    _ds->set_value(FC_IR, 1, (vals[1] + 10) % 60000);
    _ds->set_value(FC_IR, 2, _auto_counter % 60000);
}

void SlaveSimulatorPanel::_on_reset_clicked()
{
    // In place: a running server serves the same, now zeroed, image. The
    // client list stays, since the clients stay connected.
    _ds->reset();
    _auto_counter = 0;
    _rebuild_table_model();
    _refresh_table();
}

// ---------------------------------------------------------------- window

SlaveSimulatorWindow::SlaveSimulatorWindow() : QMainWindow(nullptr)
{
    setWindowTitle(SIM_TITLE());
    setMinimumSize(680, 480);
    resize(860, 600);
    _panel = new SlaveSimulatorPanel(this);
    setCentralWidget(_panel);
    // A second launch from the main window raises this window instead.
    new ToolWindowRaiser(this, windowTitle());
}

void SlaveSimulatorWindow::closeEvent(QCloseEvent *event)
{
    _panel->closeEvent(event);
}

} // namespace orlune::slave_sim
