#pragma once
// Master-mode settings of a module that can run as Modbus master: which
// register table it polls, in which data type, from which start address and
// for how many channels. Four holding registers in a row, read as one block
// and written register by register through the module's panel, on the GUI
// thread with polling paused (MasterModeHost).
//
// One dialog per panel, kept for the panel's life: closing hides it, the
// next opening calls ensure_connected(), which reads again.

#include <QDialog>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orlune {

struct MasterModeConfig {
    int register_type = 0;  // 0-1
    int data_type = 0;      // 0-2
    int start_address = 0;  // 0-65535
    int channel_count = 1;  // 1 to the module's channel count
};

// What the dialog needs of its panel. Both calls block on the bus and
// return nullopt / false with *error filled on failure.
class MasterModeHost {
public:
    virtual ~MasterModeHost() = default;
    virtual std::optional<MasterModeConfig> read_master_mode_config(QString *error) = 0;
    // Every field is checked before the first register is written.
    virtual bool write_master_mode_config(const MasterModeConfig &cfg, QString *error) = 0;
};

// The first field that the module cannot hold, as a message; nullopt when
// all four can be written.
std::optional<QString> check_master_mode_config(const MasterModeConfig &cfg, int max_channels);

class MasterModeConfigDialog : public QDialog {
    Q_OBJECT
public:
    struct Options {
        int first_register = 0;  // protocol address of the block, for the heading
        int max_channels = 2;    // the channel counts offered: 1 to this
    };
    MasterModeConfigDialog(QWidget *parent, MasterModeHost *host, Options options);

    // Read again (the opener calls it before showing the kept dialog again).
    void ensure_connected() { _read_once(); }
    void _show_status(const QString &msg, bool ok = true);

    enum class WriteOutcome { Written, Refused, Failed };

    QComboBox *register_type_combo = nullptr;
    QComboBox *data_type_combo = nullptr;
    QLineEdit *start_address_edit = nullptr;
    QComboBox *channel_count_combo = nullptr;
    QPushButton *btn_read = nullptr;
    QPushButton *btn_write = nullptr;
    QLabel *_status_lbl = nullptr;

public Q_SLOTS:
    bool _read_once();
    WriteOutcome _write_clicked();

private:
    void _build_ui();
    MasterModeHost *_host = nullptr;
    Options _options;
};

} // namespace orlune
