/*
 * Builds the main window and joins its panels to one Modbus link: it picks the stored connection
 * settings, lays out the controls, wraps clients so that their requests are counted, and words the
 * banner and the welcome page. The constructor prepares state and timers, reads the preferences,
 * then runs the two layout builders in order. Reports from requests reach the window through a
 * gate guarded by a mutex, and the screen updates they ask for travel as callbacks over a queued
 * signal. Closing raises a flag that makes late callbacks do nothing, and the destructor shuts the
 * gate.
 */
#include "app/main_window.h"

#include "app/about_dialog.h"

#include "base/app_logging.h"
#include "base/app_resources.h"
#include "base/constants.h"
#include "app/connection_params.h"
#include "app/counting_modbus_client.h"
#include "modbus/send_condition.h"
#include "modbus/wire_ledger.h"
#include "app/module_registry.h"
#include "base/pref_keys.h"
#include "core/coerce.h"
#include "core/scramble.h"
#include "base/theme.h"
#include "core/serial_rates.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QApplication>
#include <utility>
#include <QDialog>
#include <QToolButton>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <cmath>

namespace orlune {

using prefkey::k;

QVector<int> default_baud_values()
{
    return baud_rates();
}

QStringList default_parity_modes()
{
    return PARITY_MODES();
}

// For the baud rate a valid stored index wins, then a stored rate found in the list, then the
// current index. With the list {9600, 19200}, a stored index of 5 and a stored rate of 19200, the
// index is out of range, so the rate is looked up and index 1 is chosen.
ConnectionChoice choose_connection_from_prefs(const UserPrefs &prefs, const QString &current_mode,
                                              int current_baud_index, const QVector<int> &baud_values,
                                              int parity_count)
{
    ConnectionChoice c;
    c.baud_index = current_baud_index;

    QString mode = current_mode;
    if (prefs.is_object() && prefs.contains(k(prefkey::mode()))) {
        const auto &v = prefs.at(k(prefkey::mode()));
        // A stored mode that is not a string becomes an empty text and goes through the
        // normalization below; it does not fall back to the mode currently in use.
        mode = v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
    }
    c.mode = normalize_connection_mode(mode, DEFAULT_CONNECTION_MODE());

    // Preferences that are no object still give a usable choice: the normalized current mode, the
    // current baud index and the parity index the struct starts with.
    if (!prefs.is_object())
        return c;

    bool by_index = false;
    if (prefs.contains(k(prefkey::baud_index()))) {
        const auto &v = prefs.at(k(prefkey::baud_index()));
        if (is_json_integer(v)) {
            const auto idx = loose_int(v);
            // The range is tested on the value as read, before the cast to int, so a huge number
            // cannot be cut down to an index that looks valid.
            if (idx && *idx >= 0 && *idx < baud_values.size()) {
                c.baud_index = static_cast<int>(*idx);
                by_index = true;
            }
        }
    }
    if (!by_index) {
        std::optional<std::int64_t> rate;
        if (prefs.contains(k(prefkey::baud())))
            rate = loose_int(prefs.at(k(prefkey::baud())));
        else if (c.baud_index >= 0 && c.baud_index < baud_values.size())
            rate = baud_values[c.baud_index];
        if (rate) {
            // The list holds ints, so the rate is clamped before the search, and the comparison
            // below then rejects a rate that was changed by it. A stored 5000000000 is searched as
            // 2147483647 and would not be accepted even if the list held that number.
            const int pos = baud_values.indexOf(static_cast<int>(std::clamp<std::int64_t>(*rate, INT_MIN, INT_MAX)));
            if (pos >= 0 && baud_values[pos] == *rate)
                c.baud_index = pos;
        }
    }

    // Parity is stored by index alone, with no second key to fall back on. An index outside 0 to
    // parity_count - 1 is ignored and the struct's initial value stays.
    if (prefs.contains(k(prefkey::parity_index()))) {
        const auto &v = prefs.at(k(prefkey::parity_index()));
        if (is_json_integer(v)) {
            const auto idx = loose_int(v);
            if (idx && *idx >= 0 && *idx < parity_count)
                c.parity_index = static_cast<int>(*idx);
        }
    }
    return c;
}

int unit_id_from_prefs(const UserPrefs &prefs)
{
    // A stored id that is no number at all is taken as absent rather than
    // stopping the window from opening at every start.
    return stored_int_or(prefs, prefkey::unit_id(), 1, 1, 247);
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), _counter_gate(std::make_shared<CounterGate>())
{
    // Wrapped clients share ownership of the gate and may outlive the window, so they look up the
    // window through this pointer instead of keeping one of their own. The destructor sets it back
    // to null.
    _counter_gate->window = this;
    // A queued signal stores a copy of its argument until delivery, which needs the callback type
    // known to the meta-object system.
    qRegisterMetaType<UiCallback>();
    // Queued even for a signal sent from the GUI thread itself: the callback runs from the event
    // loop, not inside the code that emitted it.
    connect(this, &MainWindow::_ui_invoke, this, &MainWindow::_run_ui_callback, Qt::QueuedConnection);

    setWindowTitle(SL("Orlune - I/O Module Configuration and Diagnostics"));
    try {
        setWindowIcon(create_app_icon());
    } catch (const std::exception &e) {
        // A missing icon is logged and the window opens without it.
        log_exception(SL("Could not set the window icon"), e);
    }
    setMinimumSize(1024, 768);
    resize(1300, 800);

    // State (the fields' declared initial values cover the rest).
    current_mode = DEFAULT_CONNECTION_MODE();
    baud_values = default_baud_values();
    parity_modes = default_parity_modes();
    // If the list has no 19200 this is -1. choose_connection_from_prefs checks the index before
    // using it, so the value does no harm there, but it remains -1 when the preferences give no
    // usable rate either.
    current_baud_index = static_cast<int>(baud_values.indexOf(19200));
    current_parity_index = 0;
    // One object for the life of the window, handed to each client wrapped in
    // _wrap_client_for_counting, so that the clients share it across reconnects and panels.
    _modbus_lock = std::make_shared<LinkTurn>();
    for (const auto &e : MODULE_REGISTRY())
        if (e.ignore_first_loss)
            _ignore_first_panel_error.insert(e.display_name);

    // All three timers are single-shot: each fires once per start, so another round needs another
    // start.
    _refresh_guard_timer = new QTimer(this);
    _refresh_guard_timer->setSingleShot(true);
    connect(_refresh_guard_timer, &QTimer::timeout, this, &MainWindow::_on_refresh_guard_timeout);
    _auto_refresh_timer = new QTimer(this);
    _auto_refresh_timer->setSingleShot(true);
    connect(_auto_refresh_timer, &QTimer::timeout, this, &MainWindow::_on_auto_refresh_timeout);
    // The notifier has to be kept in a field. It unsubscribes when it is destroyed, so a discarded
    // return value would end the watch at once. It fires both when the timer starts and when it
    // stops.
    _auto_refresh_watch = _auto_refresh_timer->bindableActive().addNotifier([this] { _tell_link_view_soon(); });
    _refusal_probe_timer = new QTimer(this);
    _refusal_probe_timer->setSingleShot(true);
    connect(_refusal_probe_timer, &QTimer::timeout, this, &MainWindow::_on_refusal_probe_tick);

    const UserPrefs prefs = load_user_prefs();
    const ConnectionChoice choice =
        choose_connection_from_prefs(prefs, current_mode, current_baud_index, baud_values, parity_modes.size());
    // Set before the builders run, because _build_module_section copies the mode and both indices
    // into _last_conn_prefs.
    current_mode = choice.mode;
    current_baud_index = choice.baud_index;
    current_parity_index = choice.parity_index;

    QVBoxLayout *left_panel_layout = nullptr;
    QString label_style;
    // This call creates the left panel's layout, the label style and the page stack, which the
    // next call fills and uses; the two cannot change places.
    _build_header_banner_and_connection(left_panel_layout, label_style);
    _build_module_section(left_panel_layout, label_style, prefs);
    _told_link_view = link_view();

    showMaximized();
}

MainWindow::~MainWindow()
{
    // A Scan still under way gives the cursor back with the window.
    if (std::exchange(_take_is_scan, false))
        QApplication::restoreOverrideCursor();
    // From here on a request still running in a panel's worker counts nothing.
    std::lock_guard<std::mutex> guard(_counter_gate->mutex);
    // Taking the mutex waits for a report that is already inside the window. A report that comes
    // later finds null here and returns without touching the destroyed object.
    _counter_gate->window = nullptr;
}

// Lays out the header, the banner, the page stack and the connection controls. Both reference
// parameters are outputs: the caller passes them on to _build_module_section, which adds its
// frames below the ones placed here.
void MainWindow::_build_header_banner_and_connection(QVBoxLayout *&left_panel_layout, QString &label_style)
{
    const ThemeColors &theme = Theme();

    auto *central = new QWidget;
    setCentralWidget(central);
    auto *root = new QVBoxLayout(central);
    root->setContentsMargins(6, 6, 6, 6);
    root->setSpacing(4);

    auto *header_bar = new QHBoxLayout;
    header_bar->setContentsMargins(0, 0, 0, 0);
    header_bar->setSpacing(8);
    // Equal stretches on both sides keep the logo and the title together in the middle at any
    // width.
    header_bar->addStretch(1);
    QWidget *logo_widget = create_logo_widget(this);
    header_bar->addWidget(logo_widget, 0, Qt::AlignVCenter);
    auto *title_label = new QLabel(windowTitle());
    title_label->setAlignment(Qt::AlignCenter);
    QFont title_font = title_label->font();
    title_font.setPointSize(title_font.pointSize() + 6);
    title_font.setBold(true);
    title_label->setFont(title_font);
    title_label->setStyleSheet(SL("QLabel { color: %1; }").arg(theme.TEXT_COLOR));
    header_bar->addWidget(title_label, 0, Qt::AlignVCenter);
    header_bar->addStretch(1);
    root->addLayout(header_bar);

    auto *content_area = new QHBoxLayout;
    content_area->setSpacing(6);
    root->addLayout(content_area, 1);

    _comm_banner = new QFrame(this);
    _comm_banner->setObjectName(SL("commBanner"));
    _comm_banner->setFrameShape(QFrame::NoFrame);
    auto *bhl = new QHBoxLayout(_comm_banner);
    bhl->setContentsMargins(8, 6, 8, 6);
    bhl->setSpacing(8);
    _comm_status_label = new QLabel(QString());
    _comm_status_label->setWordWrap(true);
    bhl->addWidget(_comm_status_label, 1);
    refresh_btn = new QPushButton(SL("Reconnect"), this);
    refresh_btn->setMinimumHeight(30);
    refresh_btn->setMaximumWidth(140);
    connect(refresh_btn, &QPushButton::clicked, this, [this] { _on_refresh_clicked(); });
    bhl->addWidget(refresh_btn, 0, Qt::AlignRight);
    // Sets the text and style of the label and the frame and hides the Reconnect button, so all
    // three must exist by now.
    _clear_comm_banner();
    root->addWidget(_comm_banner, 0);

    _refresh_attempts = 0;

    auto *left_panel = new QFrame;
    left_panel->setObjectName(SL("leftPanel"));
    // The rule is tied to the object name. A bare QFrame rule would also restyle the frames nested
    // in this panel, and the labels too, since QLabel derives from QFrame.
    left_panel->setStyleSheet(SL("QFrame#leftPanel { background-color: %1; border-radius: 8px; }").arg(theme.PANEL_COLOR));
    left_panel_layout = new QVBoxLayout(left_panel);
    left_panel_layout->setContentsMargins(6, 6, 6, 6);
    left_panel_layout->setSpacing(4);
    // Stretch 1 here against 4 for the stack shares the width about one to four: of 1300 pixels,
    // margins aside, some 260 go to the left panel and 1040 to the pages, unless a minimum width
    // demands more.
    content_area->addWidget(left_panel, 1);

    stack = new QStackedWidget;
    content_area->addWidget(stack, 4);
    // Hiding a panel drops the repaints its open dialogs (windows of their
    // own) had asked for just before, in the same step: a disconnect clears
    // a dialog's fields and then shows the welcome page. Those dialogs are
    // painted again once the step is done.
    connect(stack, &QStackedWidget::currentChanged, this, [this] {
        QTimer::singleShot(0, this, [] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (!top->isVisible() || !qobject_cast<QDialog *>(top))
                    continue;
                // Each widget of its own: the dropped marks are theirs.
                top->update();
                for (QWidget *child : top->findChildren<QWidget *>())
                    child->update();
            }
        });
    });

    label_style = SL("QLabel { color: %1; font-weight: bold; border: none; }").arg(theme.TEXT_COLOR);

    QFrame *conn_box = makeinfoframe();
    auto *conn_layout = new QVBoxLayout(conn_box);
    conn_layout->setContentsMargins(6, 4, 6, 4);
    conn_layout->setSpacing(4);
    auto *conn_title = new QLabel(SL("Connection"));
    conn_title->setStyleSheet(label_style);
    conn_layout->addWidget(conn_title);

    connect_btn = new QPushButton(idle_connect_text(), this);
    connect_btn->setMinimumHeight(40);
    connect(connect_btn, &QPushButton::clicked, this, [this] { open_connection_setup(); });
    connect_btn->setFont(QFont(button_font_family(), 11, QFont::Bold));
    connect_btn->setFocusPolicy(Qt::StrongFocus);
    connect_btn->setAutoDefault(false);
    connect_btn->setDefault(false);
    // Waits for the event loop, by which time the constructor has finished. The QPointer turns
    // null if the button is deleted first.
    QTimer::singleShot(0, connect_btn, [btn = QPointer<QPushButton>(connect_btn)] {
        if (btn)
            btn->setFocus();
    });
    connect_btn->setStyleSheet(idle_connect_style());

    // The shortcuts belong to the window, so they work wherever the focus is inside it. F2 does
    // the same as a click on the Connect button, while F5 goes through a check of the Reconnect
    // button's state.
    f2_shortcut = new QShortcut(QKeySequence(SL("F2")), this);
    connect(f2_shortcut, &QShortcut::activated, this, [this] { open_connection_setup(); });
    f3_shortcut = new QShortcut(QKeySequence(SL("F3")), this);
    connect(f3_shortcut, &QShortcut::activated, this, [this] { quick_connect_and_scan(); });
    f12_shortcut = new QShortcut(QKeySequence(SL("F12")), this);
    connect(f12_shortcut, &QShortcut::activated, this, [this] { quick_connect_and_open_test_station(); });
    f5_shortcut = new QShortcut(QKeySequence(SL("F5")), this);
    connect(f5_shortcut, &QShortcut::activated, this, [this] { _on_refresh_shortcut(); });

    conn_layout->addWidget(connect_btn);

    // A template for both launch buttons: %1 is the normal background and %2 the one under the
    // pointer. Each button fills in its own pair in make_launch_button.
    const QString launch_style = SL(
        "QPushButton { background-color: %1; color: #ffffff; border: none; border-radius: 6px; "
        "padding: 4px 10px; text-align: center; }\n"
        "QPushButton:hover { background-color: %2; }\n"
        "QPushButton:focus { border: 2px solid #1f2933; }\n"
        "QPushButton:disabled { background-color: #b8c0ca; color: #f0f2f5; }");
    auto make_launch_button = [&](const QString &label, const QString &bg, const QString &hover) {
        auto *btn = new QPushButton(label, this);
        btn->setMinimumHeight(32);
        btn->setFont(QFont(base_font_family(), 9, QFont::Bold));
        btn->setFocusPolicy(Qt::StrongFocus);
        btn->setAutoDefault(false);
        btn->setDefault(false);
        btn->setStyleSheet(launch_style.arg(bg, hover));
        return btn;
    };
    _launch_monitor_btn = make_launch_button(SL("Field Monitor (multi-device)"), SL("#2f855a"), SL("#276749"));
    connect(_launch_monitor_btn, &QPushButton::clicked, this, [this] { _on_launch_field_monitor(); });
    _launch_sim_btn = make_launch_button(SL("Modbus Slave Simulator"), SL("#6b46c1"), SL("#553c9a"));
    connect(_launch_sim_btn, &QPushButton::clicked, this, [this] { _on_launch_slave_sim(); });

    // Sections keep their natural height; the device information below takes what is left.
    conn_box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    left_panel_layout->addWidget(conn_box);
    left_panel_layout->addWidget(_launch_monitor_btn);
    left_panel_layout->addWidget(_launch_sim_btn);
}

// Needs the layout and style made by _build_header_banner_and_connection, and its stack for the
// welcome page. Besides the visible frames it creates the widget that holds the unit id and the
// record of connection settings saved at closing.
void MainWindow::_build_module_section(QVBoxLayout *left_panel_layout, const QString &label_style, const UserPrefs &prefs)
{
    const ThemeColors &theme = Theme();

    QFrame *module_frame = makeinfoframe();
    auto *module_outer_layout = new QVBoxLayout(module_frame);
    module_outer_layout->setContentsMargins(6, 4, 6, 4);
    module_outer_layout->setSpacing(4);
    auto *module_title = new QLabel(SL("Module"));
    module_title->setStyleSheet(label_style);
    module_outer_layout->addWidget(module_title);

    auto *module_row = new QHBoxLayout;
    module_row->setContentsMargins(0, 0, 0, 0);
    module_row->setSpacing(6);

    module_select_combo = new QComboBox;
    // The prompt carries an invalid QVariant instead of a key, which tells it apart from the real
    // modules.
    module_select_combo->addItem(SL("Select module"), QVariant());
    for (const auto &e : MODULE_REGISTRY()) {
        // Skipped entries shift the later ones, so a combo index is no registry position. With the
        // second of three modules hidden, the third stands at index 2, after the prompt and the
        // first module. Look modules up by the key stored with the item.
        if (e.combo_hidden)
            continue;
        module_select_combo->addItem(e.display_name, e.key);
    }
    module_select_combo->setFont(QFont(button_font_family(), 10, QFont::Bold));
    module_select_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    module_select_combo->setMinimumContentsLength(22);
    module_select_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    module_select_combo->setFocusPolicy(Qt::StrongFocus);
    // Connected after the list is filled: the first item added to an empty combo box becomes
    // current and emits this signal, which would call the handler while the window is half built.
    connect(module_select_combo, &QComboBox::currentIndexChanged, this, &MainWindow::on_manual_module_selected);
    module_row->addWidget(module_select_combo, 3);

    // Index 0 is the prompt, which the combo box shows at this point, so the remembered selection
    // and the visible one start out equal.
    _last_module_index = 0;
    _last_module_key.clear();
    _restore_last_panel_on_next_connect = false;

    scan_btn = new QPushButton(SL("Scan"));
    scan_btn->setMinimumHeight(28);
    scan_btn->setMaximumWidth(90);
    connect(scan_btn, &QPushButton::clicked, this, [this] { scan_modules(); });
    scan_btn->setFocusPolicy(Qt::StrongFocus);
    scan_btn->setAutoDefault(false);
    scan_btn->setDefault(false);
    module_row->addWidget(scan_btn, 0);
    module_outer_layout->addLayout(module_row);
    module_frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    left_panel_layout->addWidget(module_frame);

    const QString info_style = SL("QLabel { color: %1; border: none; }").arg(theme.TEXT_COLOR);

    QFrame *detected_frame = makeinfoframe();
    auto *detected_v = new QVBoxLayout(detected_frame);
    detected_v->setContentsMargins(6, 4, 6, 4);
    detected_v->setSpacing(4);
    auto *label_modules = new QLabel(SL("Detected module"));
    label_modules->setStyleSheet(label_style);
    detected_v->addWidget(label_modules);
    detected_module_label = new QLabel(idle_detected_text());
    detected_module_label->setWordWrap(true);
    detected_module_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    detected_module_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    detected_module_label->setStyleSheet(info_style);
    detected_v->addWidget(detected_module_label);
    detected_frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    left_panel_layout->addWidget(detected_frame);

    QFrame *device_info_frame = makeinfoframe();
    auto *device_info_layout = new QVBoxLayout(device_info_frame);
    device_info_layout->setContentsMargins(6, 4, 6, 4);
    device_info_layout->setSpacing(4);
    auto *device_info_title = new QLabel(SL("Device info"));
    device_info_title->setStyleSheet(label_style);
    device_info_layout->addWidget(device_info_title);
    device_info_label = new QLabel(startup_device_info_text());
    // The field starts with the same text as the label, so the two agree from the start.
    _device_info_text = device_info_label->text();
    device_info_label->setWordWrap(true);
    QFont info_font = font();
    info_font.setPointSize(info_font.pointSize() + 1);
    info_font.setBold(true);
    device_info_label->setFont(info_font);
    device_info_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    device_info_label->setStyleSheet(info_style);
    device_info_layout->addWidget(device_info_label, 1);
    left_panel_layout->addWidget(device_info_frame);

    auto *footer_row = new QHBoxLayout;
    footer_row->setSpacing(6);
    auto *contact_box = new QGroupBox(QString());
    auto *contact_layout = new QHBoxLayout(contact_box);
    contact_layout->setContentsMargins(6, 4, 6, 4);
    contact_layout->setSpacing(4);
    contact_box->setStyleSheet(SL("QGroupBox { background-color: %1; border: 1px solid #d5dbe3; "
                                  "border-radius: 6px; margin-top: 0px; padding: 2px; }")
                                   .arg(theme.PANEL_COLOR));
    clink_label = new QLabel(SL("<a href=\"https://www.example.com/support\">Support</a> &middot; "
                                "<a href=\"mailto:support@example.com\">support@example.com</a>"));
    clink_label->setTextFormat(Qt::RichText);
    // The label opens the links itself with the system's browser or mail program, so no handler is
    // connected.
    clink_label->setOpenExternalLinks(true);
    QFont link_font = clink_label->font();
    link_font.setPointSize(link_font.pointSize() + 1);
    link_font.setBold(true);
    clink_label->setFont(link_font);
    clink_label->setStyleSheet(SL("QLabel { border: none; }"));
    clink_label->setWordWrap(true);
    contact_layout->addWidget(clink_label, 1);
    about_btn = new QToolButton;
    about_btn->setText(SL("i"));
    about_btn->setToolTip(SL("About"));
    about_btn->setFixedSize(22, 22);
    about_btn->setStyleSheet(SL("QToolButton { background-color: #2563c9; color: #ffffff; border: none; "
                                "border-radius: 11px; font-weight: bold; font-style: italic; }\n"
                                "QToolButton:hover { background-color: #1d4fa3; }"));
    connect(about_btn, &QToolButton::clicked, this, [this] { show_about_dialog(); });
    contact_layout->addWidget(about_btn, 0, Qt::AlignRight);
    contact_box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    footer_row->addWidget(contact_box, 1);
    left_panel_layout->addLayout(footer_row);

    // Both page texts are kept in fields because _set_default_welcome_text and
    // _set_scan_failed_welcome_text put them back on the page later.
    _default_welcome_text = SL(
        "<h2>Welcome to Orlune</h2>"
        "<p>Configure, test and watch your I/O modules over Modbus.</p>"
        "<p><b>1.</b> Press <b>Connect</b> or <b>F2</b> to set up the link: Modbus RTU on a serial port, "
        "Modbus TCP, or RTU frames over a TCP socket.</p>"
        "<p><b>2.</b> Press <b>Scan</b> or <b>F3</b> to identify the module at the unit id, "
        "or choose the module type from the list.</p>"
        "<p><b>3.</b> The module's panel opens here. <b>F12</b> opens the test station; "
        "<b>F5</b> reconnects after a lost link.</p>");
    _scan_failed_welcome_text = SL(
        "<h2>No module identified</h2>"
        "<p>Check the unit id, the wiring and the link settings, then scan again "
        "or choose the module type from the list.</p>");
    welcome_page = new QLabel(_default_welcome_text);
    welcome_page->setAlignment(Qt::AlignCenter);
    welcome_page->setWordWrap(true);
    welcome_page->setStyleSheet(SL("QLabel { color: %1; }").arg(theme.TEXT_COLOR));
    welcome_page->setTextFormat(Qt::RichText);
    // The first page added to an empty stack becomes the current one, so the window opens on the
    // welcome text.
    stack->addWidget(welcome_page);

    // Given no parent and put in no layout here, so the unique_ptr owns it, unlike the widgets
    // above that Qt deletes with their parents. It serves as the store of the unit id that
    // unit_id() reads, and its range keeps that id between 1 and 247.
    device_id_spin = std::make_unique<QSpinBox>();
    device_id_spin->setRange(1, 247);
    device_id_spin->setValue(unit_id_from_prefs(prefs));

    // Also owned by its unique_ptr and kept hidden; its selection signal is connected all the
    // same.
    device_list = std::make_unique<QListWidget>();
    connect(device_list.get(), &QListWidget::currentItemChanged, this, &MainWindow::on_device_selected);
    device_list->hide();

    // Returns the stored value as it is, whatever its JSON type: a baud rate saved as the text
    // "9600" stays a text. Code that reads _last_conn_prefs has to convert the values and allow
    // for a wrong type.
    auto stored = [&](const QString &key, const UserPrefs &fallback) -> UserPrefs {
        if (prefs.is_object() && prefs.contains(k(key)))
            return prefs.at(k(key));
        return fallback;
    };
    // Follows the steps of choose_connection_from_prefs: a string is taken, another type counts as
    // empty, and the result is normalized before it is stored.
    QString stored_mode = current_mode;
    if (prefs.is_object() && prefs.contains(k(prefkey::mode())) && prefs.at(k(prefkey::mode())).is_string())
        stored_mode = QString::fromStdString(prefs.at(k(prefkey::mode())).get<std::string>());
    else if (prefs.is_object() && prefs.contains(k(prefkey::mode())))
        stored_mode.clear();
    // Starts as an empty object and takes a fixed set of keys, each with a default, so later code
    // finds them present. closeEvent refreshes the unit id in it and saves it.
    _last_conn_prefs = UserPrefs::object();
    _last_conn_prefs[k(prefkey::mode())] = normalize_connection_mode(stored_mode, DEFAULT_CONNECTION_MODE()).toStdString();
    _last_conn_prefs[k(prefkey::unit_id())] = device_id_spin->value();
    _last_conn_prefs[k(prefkey::serial_port())] = stored(prefkey::serial_port(), "");
    _last_conn_prefs[k(prefkey::baud())] = stored(prefkey::baud(), 19200);
    _last_conn_prefs[k(prefkey::host())] = stored(prefkey::host(), default_host().toStdString());
    _last_conn_prefs[k(prefkey::tcp_port())] = stored(prefkey::tcp_port(), 23);
    _last_conn_prefs[k(prefkey::poll_ms())] = stored(prefkey::poll_ms(), prefs_defaults::POLL_MS);
    _last_conn_prefs[k(prefkey::timeout_ms())] = stored(prefkey::timeout_ms(), prefs_defaults::TIMEOUT_MS);
    _last_conn_prefs[k(prefkey::min_gap_ms())] = stored(prefkey::min_gap_ms(), prefs_defaults::MIN_GAP_MS);
    _last_conn_prefs[k(prefkey::keep_panel_connected())] =
        stored(prefkey::keep_panel_connected(), prefs_defaults::KEEP_PANEL_CONNECTED);
    // The checked indices go in, not the raw stored ones, so an out-of-range index in the
    // preferences is not carried on.
    _last_conn_prefs[k(prefkey::baud_index())] = current_baud_index;
    _last_conn_prefs[k(prefkey::parity_index())] = current_parity_index;

    _after_connect_action = nullptr;
}

int MainWindow::unit_id() const
{
    // The spin box is made late in construction; until then the id reads as 1.
    return device_id_spin ? device_id_spin->value() : 1;
}

// ---------------------------------------------------------------- GUI-thread callback

void MainWindow::_run_ui_callback(UiCallback fn)
{
    // Runs in the GUI thread. Once closing has begun the callback is discarded, so no cleanup that
    // must happen may depend on one.
    if (_is_closing || !fn)
        return;
    try {
        fn();
    } catch (...) {
        // A completion step that fails must not take the event loop with it.
    }
}

// ---------------------------------------------------------------- request counting

void MainWindow::_reset_comm_counters()
{
    std::lock_guard<std::mutex> guard(_counter_mutex);
    // The generation moves on under the same mutex as the zeroing. A request begun in generation 4
    // that is answered after the reset to 5 then fails the comparison in _on_comm_success and
    // leaves the new count alone.
    _comm_counter_generation.fetch_add(1);
    _comm_rx_count = 0;
    _comm_tx_count = 0;
}

QString MainWindow::_comm_counter_text() const
{
    // Both counts are read under one lock, so the text cannot pair a TX from before a reset with
    // an RX from after it.
    std::lock_guard<std::mutex> guard(_counter_mutex);
    return SL("TX: %1  RX: %2").arg(_comm_tx_count).arg(_comm_rx_count);
}

int MainWindow::tx_count() const
{
    std::lock_guard<std::mutex> guard(_counter_mutex);
    return _comm_tx_count;
}

int MainWindow::rx_count() const
{
    std::lock_guard<std::mutex> guard(_counter_mutex);
    return _comm_rx_count;
}

int MainWindow::_get_comm_counter_generation() const
{
    // An atomic read without the counter mutex, so requesting threads can ask for the generation
    // without waiting for a count in progress.
    return _comm_counter_generation.load();
}

double MainWindow::_get_modbus_min_gap_s() const
{
    const double gap = _modbus_min_gap_s.load();
    // NaN, infinity, zero and negative values all come out as 0.0, so callers get a finite number
    // they can wait for.
    return std::isfinite(gap) && gap > 0.0 ? gap : 0.0;
}

void MainWindow::_set_modbus_min_gap_from_params(const UserPrefs &params, int default_ms)
{
    // The default holds unless the key gives something better: first a finite number, fractions
    // included, then whatever loose_int can make of the value.
    double ms = default_ms;
    const std::string key = k(prefkey::min_gap_ms());
    if (params.is_object() && params.contains(key)) {
        const auto &v = params.at(key);
        if (v.is_number() && std::isfinite(v.get<double>()))
            ms = v.get<double>();
        else if (const auto i = loose_int(v))
            ms = static_cast<double>(*i);
    }
    // Milliseconds become seconds and negatives become zero: 250 is stored as 0.25 and -5 as 0.0.
    _modbus_min_gap_s.store(std::max(0.0, ms / 1000.0));
}

ModbusClientPtr MainWindow::_wrap_client_for_counting(const ModbusClientPtr &client)
{
    if (!client)
        return nullptr;
    // A client that already counts is returned as it is; a second wrapper would count each of its
    // requests twice.
    if (std::dynamic_pointer_cast<CountingModbusClient>(client))
        return client;
    // The callbacks capture the gate and not the window, because a panel's worker may still hold
    // the client when the window is gone. Each of them takes the gate's mutex and tests the
    // pointer before using it.
    const std::shared_ptr<CounterGate> gate = _counter_gate;
    auto counting = std::make_shared<CountingModbusClient>(
        client,
        [gate] {
            std::lock_guard<std::mutex> g(gate->mutex);
            return gate->window ? gate->window->_get_comm_counter_generation() : -1;
        },
        [gate](int gen) {
            // The gate's mutex stays locked during the call into the window, which then takes
            // _counter_mutex. Keep that order, and do not take the gate's mutex again inside the
            // called methods: it is not recursive, so the thread would block itself.
            std::lock_guard<std::mutex> g(gate->mutex);
            if (gate->window)
                gate->window->_on_comm_attempt(gen);
        },
        [gate](int gen) {
            std::lock_guard<std::mutex> g(gate->mutex);
            if (gate->window)
                gate->window->_on_comm_success(gen);
        },
        _modbus_lock,
        [gate] {
            std::lock_guard<std::mutex> g(gate->mutex);
            // Without a window the gap is zero, so a request that outlives it has no spacing to
            // wait for.
            return gate->window ? gate->window->_get_modbus_min_gap_s() : 0.0;
        });
    counting->set_answer_report([gate](int) {
        std::lock_guard<std::mutex> g(gate->mutex);
        if (gate->window)
            gate->window->_on_comm_answer();
    });
    counting->set_silence_report(
        [gate, ledger = std::weak_ptr<const WireLedger>(counting->wire_ledger())](quint64 wire_seq) {
            // Read in the requesting thread, inside its request.
            const bool passed_over = PassedOverSilence::here();
            std::lock_guard<std::mutex> g(gate->mutex);
            if (gate->window)
                gate->window->_on_comm_silence(ledger, wire_seq, passed_over);
        });
    return counting;
}

void MainWindow::_on_comm_attempt(int gen)
{
    std::lock_guard<std::mutex> guard(_counter_mutex);
    // Comparison and increment happen under one lock, so a reset cannot slip in between them. TX
    // is counted here at the attempt and RX at the success, so an unanswered request leaves TX
    // ahead.
    if (gen != _comm_counter_generation.load())
        return;
    ++_comm_tx_count;
}

void MainWindow::_on_comm_answer()
{
    // A loss kept for a panel taken while the link counted as lost, or a
    // good word held back while the newest request went unanswered, ends
    // with the link's first answer, whichever request drew it and whatever
    // it said (a refusal says the module is there): a panel that polls on
    // without an outage of its own has no end of one to tell.
    if (_kept_loss_waits.load())
        _post_once(_kept_loss_answer_posted, [this] { _end_kept_loss_on_answer(); });
}

void MainWindow::_post_once(std::atomic<bool> &posted, std::function<void()> job)
{
    // One call on its way is enough: it looks at the state as it runs.
    if (posted.exchange(true))
        return;
    try {
        // The flag is cleared before the job runs. An event that arrives while the job is looking
        // at the state can then post another call; clearing it afterwards would swallow that
        // event. The flag is captured by reference, so it must live as long as the call can be
        // pending.
        Q_EMIT _ui_invoke([&posted, job = std::move(job)] {
            posted.store(false);
            job();
        });
    } catch (...) {
        // If the signal could not be sent, nothing is on its way to clear the flag, and without
        // this line later posts would be blocked for good.
        posted.store(false);
    }
}

void MainWindow::_on_comm_silence(const std::weak_ptr<const WireLedger> &ledger, quint64 wire_seq,
                                  bool passed_over)
{
    if (passed_over) {
        // Remembered, never painted: the step gave the block its defaults,
        // and the requests around it tell of the link.
        std::lock_guard<std::mutex> guard(_passed_over_mutex);
        // The sequence number is stored together with the ledger it belongs to, so entries from
        // different clients can be told apart.
        _passed_over.push_back({ledger, wire_seq});
        // Keeps the latest 64 entries: the 65th pushes out the oldest, so a long run of
        // passed-over requests cannot grow the queue without end.
        while (_passed_over.size() > 64)
            _passed_over.pop_front();
        return;
    }
    // A burst of silent requests leads to one repaint, since further calls are dropped while one
    // is pending.
    _post_once(_silence_repaint_posted, [this] { _show_silence_on_line(); });
}

void MainWindow::_on_comm_success(int gen)
{
    {
        // The inner block releases the counter mutex before the signal is sent, so other threads
        // can count while the banner update is being posted.
        std::lock_guard<std::mutex> guard(_counter_mutex);
        if (gen != _comm_counter_generation.load())
            return;
        ++_comm_rx_count;
    }
    // Bring the banner's counters up to date at most every 80 ms.
    const double now = monotonic_s();
    // With the last update at 10.00 s, an answer at 10.05 s is counted but posts nothing, and one
    // at 10.09 s posts. If two threads get this far together, the exchange lets one through.
    // Answers inside the pause show up with the next update.
    double last = _last_counter_ui_update_ts.load();
    if (now - last < 0.08 || !_last_counter_ui_update_ts.compare_exchange_strong(last, now))
        return;
    try {
        Q_EMIT _ui_invoke([this, gen] {
            // The callback may run after a reset that came while it was queued, so the generation
            // is compared once more.
            if (gen != _get_comm_counter_generation())
                return;
            // The counters change, the line's words stay (a refused read's
            // note among them). An answer that comes as the link is being
            // re-opened leaves the reconnect's line.
            if (connected && _client && !_comm_lost_state && !_reconnect_running() && _link_answer_stands())
                _show_link_good_banner();
        });
    } catch (...) {
    }
}

// ---------------------------------------------------------------- banner and welcome page

void MainWindow::_clear_comm_banner()
{
    // The three flags describe what the line is showing, so they are cleared together with its
    // text; one left set would speak of words that are gone.
    _line_names_notes = false;
    _line_shows_scan_no_link = false;
    _line_shows_refusal = false;
    _comm_status_label->setText(QString());
    _comm_banner->setStyleSheet(SL("QFrame#commBanner { background-color: %1; border: 1px solid #d5dbe3; "
                                   "border-radius: 6px; }")
                                    .arg(Theme().PANEL_COLOR));
    _comm_status_label->setStyleSheet(SL("QLabel { color: %1; border: none; }").arg(Theme().TEXT_COLOR));
    refresh_btn->hide();
}

void MainWindow::_show_fixed_welcome_text(const QString &text)
{
    // The page has either a fixed text or a function that makes its words. Dropping the function
    // keeps older words from being built again over this text.
    _welcome_words = nullptr;
    welcome_page->setText(text);
}

void MainWindow::_show_welcome_words(std::function<QString()> words)
{
    // The function is kept as well as called, so the page can be worded afresh when the link's
    // state changes. An empty function leaves the present text on the page.
    _welcome_words = std::move(words);
    if (_welcome_words)
        welcome_page->setText(_welcome_words());
}

void MainWindow::_set_default_welcome_text()
{
    _show_fixed_welcome_text(_default_welcome_text);
}

void MainWindow::_set_scan_failed_welcome_text()
{
    _show_fixed_welcome_text(_scan_failed_welcome_text);
}

void MainWindow::_set_scan_not_run_welcome_text(const QString &why, const QString &module)
{
    // The reason and the module name are copied into the function, while the link's state is read
    // anew at each run, so the same page can move from waiting to "The link is back".
    _show_welcome_words([this, why, module] {
        // What comes next: the window's own reconnect, or the engineer's
        // press, never a Reconnect greyed while one runs or hidden once the
        // link is good again.
        const bool link_good = connected && _client && !_comm_lost_state;
        // An empty module name means that a scan was waiting; otherwise a chosen module was, and
        // the name goes into the title.
        const bool chosen = !module.isEmpty();
        const QString title = chosen ? SL("%1 not opened").arg(module) : SL("Scan not run");
        const QString again = chosen ? SL("choose the module again") : SL("scan again");
        // A later reconnect brought the link back: no failure to tell now.
        if (link_good && !_reconnect_running())
            return SL("<h2>%1</h2><p>The link is back: %2.</p>")
                .arg(title.toHtmlEscaped(), chosen ? again : SL("scan again (F3)"));
        // The order of the tests matters: a reconnect in progress comes first, then one that is
        // due, and F5 is suggested when neither holds.
        const QString next = _reconnect_running()
                                 ? SL("The window is re-opening the link now; %1 once it is back.").arg(again)
                             : _reconnect_due() ? SL("The window goes on reconnecting automatically; %1 once "
                                                     "the link is back.")
                                                      .arg(again)
                                                : SL("Reconnect (F5), then %1.").arg(again);
        const QString waited = chosen ? SL("Its hardware is read once the link is back, and the reconnect did not "
                                           "bring the link back")
                                      : SL("The scan waited for the reconnect, which did not bring the link back");
        // The page is rich text, so the inserted parts are escaped, or a "<" in the reason would
        // be read as markup. Filling all four places in one call also keeps a "%1" inside the
        // reason from being taken for a place to fill.
        return SL("<h2>%1</h2><p>%2: %3</p><p>%4</p>")
            .arg(title.toHtmlEscaped(), waited.toHtmlEscaped(), why.toHtmlEscaped(), next.toHtmlEscaped());
    });
}

void MainWindow::_set_scan_link_failed_welcome_text(const QString &sentence)
{
    // The template adds the full stop, so the sentence is to be passed without one.
    _show_fixed_welcome_text(SL("<h2>No link to the module</h2><p>%1.</p>"
                                "<p>Check that the device and its network are up, then reconnect "
                                "and scan again.</p>")
                                 .arg(sentence.toHtmlEscaped()));
}

void MainWindow::_set_scan_link_lost_welcome_text()
{
    // The description is settled now and copied into the function, since the client may be gone
    // when the words are made again. The stored description is preferred; the client is asked when
    // that is empty.
    const QString desc = _conn_desc.isEmpty() && _client ? _client->describe() : _conn_desc;
    _show_welcome_words([this, desc] {
        // The window still holds the link (Disconnect beside it): lost, in
        // the words of every line of the window, and re-opened now while a
        // reconnect runs.
        const LinkWords lost = link_state_words(LinkState::Lost, {.auto_reconnect = _reconnect_due()});
        // While a reconnect runs, its own sentence stands in for the general text of the lost
        // state; the title stays the same in both cases.
        const QString now = _reconnect_running()
                                ? SL("The window is re-opening the link now; scan again once it is back.")
                                : SL("%1 Check that the device and its network are up; scan again once the link "
                                     "is back.")
                                      .arg(lost.text);
        return SL("<h2>%1</h2><p>The scan found that the link to %2 has ended.</p><p>%3</p>")
            .arg(lost.title.toHtmlEscaped(), desc.toHtmlEscaped(), now.toHtmlEscaped());
    });
}

// ---------------------------------------------------------------- keyboard focus

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The flag limits this to the first showing, so a window that is hidden and shown again keeps
    // the focus where the user left it.
    if (_did_set_initial_focus)
        return;
    _did_set_initial_focus = true;
    QTimer::singleShot(0, connect_btn, [btn = QPointer<QPushButton>(connect_btn)] {
        if (btn)
            btn->setFocus();
    });
}

void MainWindow::_focus_module_controls()
{
    // Deferred until the current event has been handled, so focus changes made by that event do
    // not override this one.
    QTimer::singleShot(0, module_select_combo, [combo = QPointer<QComboBox>(module_select_combo)] {
        if (combo)
            combo->setFocus();
    });
}

bool MainWindow::_is_valid_module_index(const QVariant &idx) const
{
    return is_valid_module_index(idx);
}

void MainWindow::_focus_first_control_in_panel(QWidget *panel)
{
    if (!panel)
        return;
    // The panel itself gets the first chance, directly or through its focus proxy; its children
    // are searched if it did not take the focus.
    panel->setFocus(Qt::TabFocusReason);
    if (panel->hasFocus())
        return;
    const QList<QWidget *> widgets = panel->findChildren<QWidget *>();
    // The order is the priority. The outer loop goes by kind, so an input line anywhere in the
    // panel is preferred to a button that comes before it.
    const std::function<bool(QWidget *)> kinds[] = {
        [](QWidget *w) { return qobject_cast<QLineEdit *>(w) != nullptr; },
        [](QWidget *w) { return qobject_cast<QPushButton *>(w) != nullptr; },
        [](QWidget *w) { return qobject_cast<QComboBox *>(w) != nullptr; },
        [](QWidget *w) { return qobject_cast<QSpinBox *>(w) != nullptr; },
        [](QWidget *w) { return qobject_cast<QToolButton *>(w) != nullptr; },
        [](QWidget *w) { return qobject_cast<QListWidget *>(w) != nullptr; },
        [](QWidget *w) { return qobject_cast<QTextBrowser *>(w) != nullptr; },
    };
    for (const auto &is_kind : kinds) {
        for (QWidget *w : widgets) {
            // Disabled or hidden widgets and those that refuse focus are passed over; if no widget
            // fits, the focus stays as it is.
            if (is_kind(w) && w->isEnabled() && w->isVisible() && w->focusPolicy() != Qt::NoFocus) {
                w->setFocus(Qt::TabFocusReason);
                return;
            }
        }
    }
}

void MainWindow::launch_slave_simulator()
{
    // Goes through the button, so a disabled button blocks this way in as well.
    _launch_sim_btn->click();
}

void MainWindow::_on_refresh_shortcut()
{
    // F5 does nothing while the Reconnect button is hidden or disabled, as after
    // _clear_comm_banner, so the key offers no more than the button does.
    if (refresh_btn->isVisible() && refresh_btn->isEnabled())
        _on_refresh_clicked();
}

void MainWindow::show_about_dialog()
{
    AboutDialog dlg(this, APP_NAME(), APP_VERSION());
    // Blocks here until the dialog is closed, but events are still handled meanwhile, so link
    // callbacks go on arriving.
    dlg.exec();
}

void MainWindow::closeEvent(QCloseEvent *e)
{
    // Set before anything else, so callbacks already queued are discarded by _run_ui_callback
    // while the steps below take the window apart.
    _is_closing = true;
    // A choice or a Scan whose request is still out ends with the window.
    ++_choice_generation;
    _end_superseded_take();
    try {
        // The unit id may have changed since the record was made, so it is read once more. A
        // failure to save is swallowed, as it must not keep the window open.
        _last_conn_prefs[k(prefkey::unit_id())] = device_id_spin->value();
        save_user_prefs(_last_conn_prefs);
    } catch (...) {
    }
    _refresh_cancel_requested = true;
    // Dropped before the cancel below, so that ending the reconnect does not set off the step that
    // was waiting for it.
    _after_refresh_cancel_action = nullptr;
    _cancel_running_refresh(true);
    // With the timers stopped, no timeout can start a new reconnect during the shutdown.
    _refresh_guard_timer->stop();
    _auto_refresh_timer->stop();
    _end_refusal_probe();
    try {
        // Panels go before the client, because their workers may still be using it. The wait for
        // them is bounded by the constant.
        _shutdown_all_panels_fast(kCloseWorkerWaitMs);
        if (_client)
            _client->close();
    } catch (...) {
    }
    // Reached even if saving or the shutdown threw an exception. The counter gate stays open until
    // the destructor, so late reports may still count, though their callbacks are discarded.
    QMainWindow::closeEvent(e);
}

} // namespace orlune
