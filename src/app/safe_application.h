#pragma once
// The application object of every start mode. It delivers events like
// QApplication, but an exception that escapes a slot, timer or event handler
// (in any thread) is written to the application log and the event counts as
// not handled, so no handler can end the program.

#include <QApplication>

namespace orlune {

class SafeApplication : public QApplication {
    Q_OBJECT
public:
    SafeApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace orlune
