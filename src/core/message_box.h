#pragma once
// Every message box of the program goes through this facade, so a batch of
// writes can run with all boxes silenced (MessageBoxSilencer) and learn
// afterwards whether one of them would have reported a failure.
//
// Tests and offscreen runs install an auto-answer handler: boxes are then
// recorded and answered by the handler instead of blocking in a modal loop.

#include <QMessageBox>
#include <QString>

#include <QVector>

#include <functional>
#include <optional>

class QWidget;

namespace orlune {

enum class BoxKind { Information, Warning, Critical, Question, Exec };

struct BoxRequest {
    BoxKind kind = BoxKind::Information;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // The button Enter presses; NoButton leaves the choice to the platform.
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QMessageBox *box = nullptr;  // set for Exec: the caller's box (its buttons may be clicked)
};

namespace message_box {

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok);
// A question that destroys or sends something names the harmless answer as
// its default (Enter and the focus go to it); without one the platform's
// button order picks the first affirmative button.
QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::StandardButton default_button = QMessageBox::NoButton);
// Modal run of a box the caller built (custom buttons); returns what exec() returns.
int exec(QMessageBox &box);

// Test hook: while set, no box is shown; the handler sees each request and
// returns the answer (for Exec it may click one of the box's buttons and
// return its result). Returns the handler that was installed before.
using AutoAnswer = std::function<int(const BoxRequest &)>;
AutoAnswer set_auto_answer(AutoAnswer handler);

// Whether a title/text pair reads as a failure report (lower-cased match of
// the failure words, also across the seam of title and text).
bool reads_as_failure(const QString &title, const QString &text);

} // namespace message_box

// Scope guard: while alive, every box of the process returns at once without
// being shown. Static warnings, critical boxes and questions count as failures;
// a modal run counts when its title or text holds a failure word; plain
// information never does. Guards nest: the innermost one takes the boxes.
class MessageBoxSilencer {
public:
    // failed_flag, when given, is set (never cleared) alongside failed().
    explicit MessageBoxSilencer(bool *failed_flag = nullptr);
    ~MessageBoxSilencer();
    MessageBoxSilencer(const MessageBoxSilencer &) = delete;
    MessageBoxSilencer &operator=(const MessageBoxSilencer &) = delete;

    bool failed() const { return _failed; }

private:
    friend struct SilencerAccess;
    void mark_failed();

    bool *_flag = nullptr;
    bool _failed = false;
    MessageBoxSilencer *_outer = nullptr;
};

// How many configuration values a write-configuration callback takes: the
// four communication values, or those four plus watchdog interval and action.
struct CallbackShape {
    int positional = 0;     // parameters that can be given by position
    bool variadic = false;  // takes any number of positional values
};
// An unknown shape (std::nullopt) gets every value.
QVector<int> select_write_config_callback_args(const std::optional<CallbackShape> &shape,
                                               const QVector<int> &args);

} // namespace orlune
