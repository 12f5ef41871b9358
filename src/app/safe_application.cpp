#include "app/safe_application.h"

#include "base/app_logging.h"
#include "core/scramble.h"

#include <exception>

namespace orlune {

SafeApplication::SafeApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool SafeApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        log_exception(SL("Unhandled exception in event handler"), e);
    } catch (...) {
        // Letting a foreign exception unwind through the event loop would end
        // the process; record what we can and carry on like the others.
        log_unknown_exception(SL("Unhandled exception in event handler"));
    }
    return false;
}

} // namespace orlune
