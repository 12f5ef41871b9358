#pragma once
// The load-cell mode dialog: mode, measurement settings and, in force
// mode, the peak settings, read and written on the GUI thread through the
// panel's settings methods.

#include "modbus/modbus_result.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/read_fields.h"
#include "panels/loadcell/panel_1ld_dialog_shell.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orlune {

class Ch1ldPanel;

// Mode (scale or force), measurement settings and, in force mode, the peak
// settings. Reads when built; writes mode, settings and (force mode) peak
// settings in that order, stopping at the first failure, and reads back
// 400 ms after a good write. A read that fails keeps every field as it was. A setting the module did not give and the user
// did not set is not known: Write then sends nothing and names it. In force
// mode the hidden stable window and time go out as the panel last read or
// wrote them in this attachment; when it has neither, Write refuses.
// Each request notes what it heard of the link: Read always goes out,
// Write is refused while the link counts as lost.
class LoadcellModeDialog1ld : public LinkedDialog1ld {
    Q_OBJECT
public:
    static constexpr int REREAD_MS = 400;
    static constexpr int STATUS_MS = 3000;

    explicit LoadcellModeDialog1ld(Ch1ldPanel *panel);

    void ensure_connected() { _read_once(); }
    void _set_peak_visible(bool visible);
    void _set_scale_only_visible(bool visible);
    void _on_mode_combo_changed(int index);
    // Write's refusal in force mode while the panel knows no stable window
    // and stable time of this module; the second is its tail after a
    // refusal that names visible fields too.
    static QString hidden_stability_unknown_text();
    static QString hidden_stability_also_unknown_text();

    QComboBox *mode_combo = nullptr;
    QComboBox *sample_speed_combo = nullptr;
    QComboBox *filter_strength_combo = nullptr;
    QLineEdit *stable_window_edit = nullptr;
    QLineEdit *stable_time_edit = nullptr;
    QLineEdit *threshold_edit = nullptr;
    QLineEdit *drop_edit = nullptr;
    QComboBox *reset_mode_combo = nullptr;
    QPushButton *write_btn = nullptr;
    QList<QWidget *> _peak_widgets;
    QList<QWidget *> _scale_only_widgets;

public Q_SLOTS:
    // True when everything was read.
    bool _read_once();
    // The Read button: the module's values in place of what the user set.
    bool _read_clicked();
    // True when everything was written.
    bool _write_clicked();

private:
    void _build_ui();
    void _show_view_of_combo();
    // Runs one settings access of the panel's and notes in the fields what
    // its requests heard; returns the result of its last request (none
    // where nothing went out), from which the line of a failure is worded.
    std::optional<ModbusResult> _access(const std::function<void()> &access);
    // The read-back owed to a good write (the read says it was written,
    // also when reading it back fails).
    ReadBackNote _read_back;
    // HR 731-734 and HR 740-743 as their widgets.
    QList<QWidget *> _settings_fields() const;
    QList<QWidget *> _peak_fields() const;
};

} // namespace orlune
