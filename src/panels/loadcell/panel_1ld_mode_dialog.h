#pragma once
// The load-cell mode dialog: mode, measurement settings and, in force
// mode, the peak settings, read and written through the panel's worker
// (Ch1ldPanel::settings_job); the outcomes come back to the window.

#include "modbus/modbus_result.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/read_fields.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/loadcell/panel_1ld_dialog_shell.h"

#include <QHash>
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
// Write is refused while the link counts as lost. While a Read or Write is
// under way the line says so and both buttons are inert; its outcome shows
// when it comes (read_done, write_done). Closed meanwhile, the dialog
// drops it; should the panel's attachment end first, a Write's line says
// that whether it went in is unknown.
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

    // A Read or a Write is under way.
    bool busy() const { return _under_way.has_value(); }
    // The line while a request is under way.
    static QString reading_text();
    static QString writing_text();

public Q_SLOTS:
    // Asks for everything: false where nothing could be asked (the line
    // says why) or a request is under way; the fields follow the answers.
    bool _read_once();
    // The Read button: the module's values in place of what the user set.
    bool _read_clicked();
    // False where Write sent nothing (a field not known or out of range,
    // the link lost: the line says why); its outcome follows (write_done).
    bool _write_clicked();

Q_SIGNALS:
    // A read's or a write's outcome is shown: true when everything was read
    // or written.
    void read_done(bool ok);
    void write_done(bool ok);

private:
    void _build_ui();
    void _show_view_of_combo();
    // Notes in the fields what a step's requests heard (nothing where
    // nothing went out).
    void _heard(const SettingsStep &step);
    bool _read(bool asked);
    // The three reads' outcome in the fields and on the line.
    struct ReadValues {
        std::optional<int> mode;
        std::optional<LoadcellSettings> settings;
        std::optional<PeakConfig> peak;
    };
    void _show_reads(const QList<SettingsStep> &steps, const ReadValues &values);
    struct WritePlan {
        int value = 0;
        bool force = false;
        LoadcellSettings settings;
        PeakConfig peak;
        // What each field sent showed as it went out.
        QHash<QWidget *, QString> sent;
    };
    void _show_writes(const WritePlan &plan, const QList<SettingsStep> &steps);
    // What is under way (a read or a write), numbered: an outcome whose
    // number is not the one under way is no longer awaited.
    enum class Doing { Read, Write };
    std::optional<Doing> _under_way;
    quint64 _request_serial = 0;
    quint64 _begin(Doing doing);
    bool _ends(quint64 serial);
    // The read-back owed to a good write (the read says it was written,
    // also when reading it back fails).
    ReadBackNote _read_back;
    // HR 731-734 and HR 740-743 as their widgets.
    QList<QWidget *> _settings_fields() const;
    QList<QWidget *> _peak_fields() const;
};

} // namespace orlune
