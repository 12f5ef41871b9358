/*
 * Takes over the answering of message boxes for its lifetime, logging each request before
 * answering it, and puts the previous answer function back at the end, so nested recorders must be
 * destroyed in reverse order.
 */
#include "recorded_boxes.h"

#include <QPushButton>

namespace orlune::test {

RecordedBoxes::RecordedBoxes(CustomBoxes custom) : _custom(custom)
{
    _previous = message_box::set_auto_answer([this](const BoxRequest &r) { return answer(r); });
}

RecordedBoxes::~RecordedBoxes() { message_box::set_auto_answer(_previous); }

int RecordedBoxes::answer(const BoxRequest &request)
{
    seen.append(request);
    // The button text must match exactly, including any mnemonic ampersand: "&Save" is not found
    // as "Save".
    if (_custom == CustomBoxes::ClickButton && request.kind == BoxKind::Exec && request.box) {
        for (QAbstractButton *b : request.box->buttons())
            if (b->text() == click) {
                b->click();
                return 0;
            }
        if (QAbstractButton *d = request.box->defaultButton())
            d->click();
        return 0;
    }
    return int(QMessageBox::Ok);
}

int RecordedBoxes::count(BoxKind kind) const
{
    int n = 0;
    for (const auto &b : seen)
        n += b.kind == kind;
    return n;
}

QStringList RecordedBoxes::texts() const
{
    QStringList out;
    for (const auto &b : seen)
        out << b.text;
    return out;
}

} // namespace orlune::test
