#pragma once
// The Qor Vek1 panel's two configuration dialogs: the sensor type written to
// the module, and the data type (integer or float values) the panel reads.
// Both hand their choice back in a field once accepted; the panel decides
// what to send. GUI thread only.

#include <QDialog>

class QComboBox;
class QPushButton;
class QRadioButton;

namespace orlune::qor_vek1 {

class SensorConfigDialog : public QDialog {
    Q_OBJECT
public:
    // current_type selects the list entry; a type outside 0-3 selects none,
    // and apply stays disabled until the user picks one.
    SensorConfigDialog(QWidget *parent, int current_type);

    int selected_type;
    QComboBox *combo = nullptr;
    QPushButton *btn_apply = nullptr;
    QPushButton *btn_cancel = nullptr;

    void on_apply();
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
