#pragma once
// Records every message box raised while alive instead of showing it.

#include "core/message_box.h"

#include <QList>
#include <QStringList>

namespace orlune::test {

class RecordedBoxes {
public:
    enum class CustomBoxes {
        AnswerOk,     // a box the caller built is answered Ok, like the standard ones
        ClickButton,  // click the button whose text is `click`, else its default button
    };

    explicit RecordedBoxes(CustomBoxes custom = CustomBoxes::AnswerOk);
    ~RecordedBoxes();
    RecordedBoxes(const RecordedBoxes &) = delete;
    RecordedBoxes &operator=(const RecordedBoxes &) = delete;

    int count(BoxKind kind) const;
    QStringList texts() const;

    QList<BoxRequest> seen;
    QString click;

private:
    int answer(const BoxRequest &request);

    CustomBoxes _custom;
    message_box::AutoAnswer _previous;
};

} // namespace orlune::test
