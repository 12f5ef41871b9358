#pragma once
// Answers the program's message boxes as a user pressing Enter does, on the
// real box: while alive, the auto-answer hook is set aside, and each box
// that opens gets Enter on the widget that has its focus. Records, per box,
// which button was the default and whether it had the focus.

#include "core/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace orlune::test {

class EnterOnRealBoxes {
public:
    struct Seen {
        QString title;
        QMessageBox::StandardButton default_button = QMessageBox::NoButton;
        bool default_has_focus = false;
    };

    EnterOnRealBoxes() : _previous(message_box::set_auto_answer({}))
    {
        _timer.setInterval(10);
        QObject::connect(&_timer, &QTimer::timeout, [this] { _answer_open_box(); });
        _timer.start();
    }
    ~EnterOnRealBoxes() { message_box::set_auto_answer(std::move(_previous)); }
    EnterOnRealBoxes(const EnterOnRealBoxes &) = delete;
    EnterOnRealBoxes &operator=(const EnterOnRealBoxes &) = delete;

    QList<Seen> seen;

private:
    void _answer_open_box()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("answered_by_test").toBool())
            return;
        box->setProperty("answered_by_test", true);
        QPushButton *def = box->defaultButton();
        seen.append({box->windowTitle(), box->standardButton(def), def && box->focusWidget() == def});
        QWidget *target = box->focusWidget() ? box->focusWidget() : box;
        QTest::keyClick(target, Qt::Key_Return);
    }

    message_box::AutoAnswer _previous;
    QTimer _timer;
};

} // namespace orlune::test
