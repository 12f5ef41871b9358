#pragma once
// The Qor Vek1 panel's two configuration dialogs: the sensor type written to
// the module, and the data type (integer or float values) the panel reads.
// Both hand their choice back in a field once accepted; the panel decides
// what to send. GUI thread only.

#include "panels/common/read_fields.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QShowEvent;

namespace orlune::qor_vek1 {

class SensorConfigDialog : public QDialog {
    Q_OBJECT
public:
    // current_type, the type the module reports, selects the list entry;
    // nothing (the module did not give it) or a type outside 0-3 selects
    // none, names why, and apply stays disabled until the user picks one.
    SensorConfigDialog(QWidget *parent, std::optional<int> current_type);

    // The type handed back; -1 while none was given or chosen.
    int selected_type;
    QComboBox *combo = nullptr;
    QLabel *unknown_label = nullptr;
    QPushButton *btn_apply = nullptr;
    QPushButton *btn_cancel = nullptr;

    void on_apply();

protected:
    void showEvent(QShowEvent *event) override;

private:
    ReadFields _fields{this};
    // 350 x 200 holds the list and its note; a line (a type not known, the
    // link's state) makes the dialog as tall as its whole text needs, never
    // wider, and once the line goes the dialog goes back to its height.
    void _fit_to_text();
    static constexpr int DESIGNED_HEIGHT = 200;
};

class DataTypeDialog : public QDialog {
    Q_OBJECT
public:
    DataTypeDialog(QWidget *parent, bool is_float);

    bool use_float;
    QRadioButton *rb_int = nullptr;
    QRadioButton *rb_float = nullptr;
    QPushButton *btn_apply = nullptr;
    QPushButton *btn_cancel = nullptr;

    void on_apply();
};

} // namespace orlune::qor_vek1
