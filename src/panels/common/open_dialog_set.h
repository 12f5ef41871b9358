#pragma once
// The configuration dialogs of a panel that are open now, for a panel that
// holds its polling while any of them is open.
//
// A dialog counts as open from mark_open() until it finishes (any way of
// closing: close button, Escape, accept, reject) or is destroyed. Its close
// notifications are connected once in the dialog's life, however often it
// is reopened; they end with this set, so a panel whose dialogs outlive
// this member (children freed by the widget base) hears nothing from them.

#include <QObject>
#include <QSet>

#include <functional>

class QDialog;

namespace orlune {

class OpenDialogSet : public QObject {
    Q_OBJECT
public:
    // on_open: a dialog has just been counted open (not again while it
    // stays open). on_all_closed: a close notification came and no dialog
    // is left open; it may come more than once for one close.
    OpenDialogSet(std::function<void()> on_open, std::function<void()> on_all_closed);

    // Counts dlg open; nothing for a null dialog or one already counted.
    void mark_open(QDialog *dlg);
    // Connects dlg's close notifications, once per dialog.
    void track(QDialog *dlg);
    // A close notification of the dialog with this key.
    void closed(quintptr key);

    static quintptr key_of(const QDialog *dlg) { return reinterpret_cast<quintptr>(dlg); }
    bool contains(const QDialog *dlg) const { return _ids.contains(key_of(dlg)); }
    bool isEmpty() const { return _ids.isEmpty(); }
    qsizetype size() const { return _ids.size(); }
    // Forgets every open dialog (a new session); no notification.
    void clear() { _ids.clear(); }

private:
    QSet<quintptr> _ids;
    QSet<quintptr> _hooked;
    std::function<void()> _on_open;
    std::function<void()> _on_all_closed;
};

} // namespace orlune
