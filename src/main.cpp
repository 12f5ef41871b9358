// Start-up of all three start modes: the main window, the Modbus slave
// simulator (--simulator) and the field monitor (--monitor, --field-monitor).

#include "base/app_logging.h"
#include "base/app_resources.h"
#include "base/constants.h"
#include "app/light_palette.h"
#include "app/main_window.h"
#include "app/release_check.h"
#include "app/safe_application.h"
#include "app/start_mode.h"
#include "base/user_prefs.h"
#include "core/scramble.h"
#include "tools/field_diagnostics.h"
#include "tools/panel_field_monitor.h"
#include "tools/panel_slave_simulator.h"
#include "tools/slave_sim_style.h"

#include <QFont>
#include <QGuiApplication>
#include <QMainWindow>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <exception>
#include <memory>

namespace {

void start_update_check(QApplication &app)
{
    orlune::check_updates_async(&app, orlune::APP_NAME(), orlune::APP_VERSION());
}

int run(int argc, char **argv)
{
    using namespace orlune;

    // The Windows shell's application user model id has no counterpart here.
    silence_modbus_library_logging();
    apply_application_identity();
    setup_app_logging();
    FieldDiagnosticsManager::instance();   // every process appends to the shared diagnostics log
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    SafeApplication app(argc, argv);
    apply_application_identity();
    try {
        app.setWindowIcon(create_app_icon());
    } catch (const std::exception &e) {
        log_exception(SL("Could not set the icon"), e);
    } catch (...) {
        log_unknown_exception(SL("Could not set the icon"));
    }

    const StartMode mode = choose_start_mode(QCoreApplication::arguments());
    std::unique_ptr<QMainWindow> main_window;
    if (mode == StartMode::SlaveSimulator) {
        app.setFont(QFont(base_font_family(), 10));
        slave_sim::apply_palette(app);
        auto *win = new slave_sim::SlaveSimulatorWindow();
        win->setAttribute(Qt::WA_DeleteOnClose);
        win->show();
    } else if (mode == StartMode::FieldMonitor) {
        app.setFont(QFont(base_font_family(), 10));
        apply_palette(app);
        create_field_monitor_window();
    } else {
        const QFont base_font(base_font_family(), 10);
        app.setFont(base_font);
        apply_soft_light_palette(app);
        main_window = std::make_unique<MainWindow>();
        main_window->show();
        QTimer::singleShot(200, &app, [&app] { start_update_check(app); });
    }
    end_of_start();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    using orlune::report_start_failure;
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        report_start_failure(SL("The program stopped: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        report_start_failure(SL("The program stopped on an error of unknown kind."));
    }
    return 1;
}
