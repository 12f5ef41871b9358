#pragma once
// The configuration dialog of one high-speed (PWM) output: mode, frequency
// in Hz and duty cycle in tenths of a percent, a waveform preview that
// follows every keystroke, a status line, Read and Write. One class serves
// every module; a channel description (texts, frequency limit) sets it up
// and the panel answers its reads and writes through HsoDialogHost.
//
// The dialog never talks to the bus itself. Reads and writes are the
// host's: they go out from its panel's worker, each one unit nothing goes
// between, and their outcome comes back to the window thread. While one is
// out the line says so ("Reading ...", "Writing ...") and Read and Write
// take no presses; closed meanwhile, the dialog still takes the outcome (a
// write that did not go through is told in a box then), and one deleted
// meanwhile drops it. Every outcome, good or bad, ends in the status line, which clears
// itself 4 s after the latest text (a read that went unanswered stays told
// until the next outcome). A write that did not go through stays told
// until the next message takes the line, past every clear, with the
// link's words beside it and a read's outcome after it (ToldWrite, as the
// calibration and master-mode dialogs keep theirs); closed while its line
// tells it, the dialog tells it in one box. A write is checked in full
// before the host is asked; after a good write the dialog reads back 400 ms later,
// also when it was closed in between (the read-back belongs to the write,
// not to the showing). A showing that starts before it is due takes it as
// a plain read: the new showing made no write.
// What each request heard tells the panel's link (ReadFields): Read always
// goes out, Write is refused while the link is lost ("Writing the mode,
// frequency and duty of <channel> was not sent.", the shared words beside
// it, kept past the link's return as a failed write is), and a request
// that got no answer says so in the shared words.
// A value the module never gave (no read has succeeded yet, a mode the list
// does not offer) shows as not known and is never written unless the user
// sets it; a read that fails later leaves everything as it was shown. A
// write that went in and whose read-back failed says both.

#include "panels/common/high_speed_output.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/read_fields.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace orlune {

class PWMDutyCycleChart;

// What one read or write of a channel came to, carried back to the window
// thread from the thread that sent it.
struct HsoAccess {
    // A read's values or what went wrong; a write's outcome is its error
    // alone (empty: written).
    HsoConfigResult result;
    // The result of the last request that went out: what it tells of the
    // link (none: nothing went out).
    std::optional<ModbusResult> last;
    // Whether any of its requests went out to the module (titles the box
    // of a write that failed).
    bool went_out = false;
    // An enable read's coil state (none: not an enable read, or it failed).
    std::optional<bool> enabled;
};

class HsoDialogHost {
public:
    // Runs on the window thread, once per access, while `receiver` (the
    // dialog) lives: in the call where nothing could be sent, else once the
    // access has ended.
    using Done = std::function<void(const HsoAccess &)>;

    virtual ~HsoDialogHost();
    // Mode, frequency and duty of `channel`. `asked`: the user pressed Read
    // (it goes out also while the link counts as lost).
    virtual void read_hso_config(const QString &channel, bool asked, QObject *receiver, Done done) = 0;
    virtual void write_hso_config(const QString &channel, qint64 mode, qint64 freq_hz, qint64 duty_raw,
                                  QObject *receiver, Done done) = 0;
};

// What a dialog shows and accepts for its channel.
struct HsoDialogSetup {
    QString channel_name;
    QString window_title;
    QString header;
    QString mode_label;
    QString freq_label;
    QString duty_label;
    QString freq_note;
    int max_freq_hz = 20000;
    // The write-done text names the channel (the multi-channel modules).
    bool name_channel_in_status = true;

    // The set-up of one channel of a module's table.
    static HsoDialogSetup for_channel(const HsoChannelEntry &channel);
};

class HsoConfigDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int STATUS_CLEAR_MS = 4000;
    static constexpr int READ_BACK_MS = 400;

    HsoConfigDialog(QWidget *parent, HsoDialogHost *host, const HsoDialogSetup &setup);

    // A kept dialog about to be shown again after it was closed: a new
    // showing, whose fields start unknown until its read answers.
    void ensure_connected();
    const HsoDialogSetup &setup() const { return _setup; }
    QString channel_name() const { return _setup.channel_name; }

    void _show_status(const QString &msg, bool ok = true);
    void _on_param_changed() { _update_chart(); }
    void _update_chart();
    // One read of the channel; `asked`: pressed by the user.
    void _read_once(bool asked = false);
    // The Read button: the module's values in place of the user's entries.
    void _read_clicked();
    void _write_clicked();

    QComboBox *mode_combo = nullptr;
    QLineEdit *freq_edit = nullptr;
    QLineEdit *duty_edit = nullptr;
    PWMDutyCycleChart *chart = nullptr;
    QLabel *_on_time_lbl = nullptr;
    QLabel *_off_time_lbl = nullptr;
    QLabel *_status_lbl = nullptr;
    QLabel *header_label = nullptr;
    QPushButton *read_btn = nullptr;
    QPushButton *write_btn = nullptr;

    // Whether the latest status was a success (for tests and looks).
    bool last_status_ok() const { return _last_ok; }
    // A read or write of the dialog is out and its outcome has not come.
    bool access_under_way() const { return _busy != Busy::No; }

    // Closed (Escape, the window's close) while the line still tells a
    // write that did not go through: a box tells it (ToldWrite).
    void done(int result) override;

private:
    void _build_ui();
    // What the last request of a read or write heard, noted for the link.
    void _note_heard(const HsoAccess &access);
    // True when the last request went without an answer (time-out, no link).
    static bool _went_unanswered(const HsoAccess &access);
    // The outcomes of a read and a write, as they come back.
    void _read_ended(const HsoAccess &access, const QString &written);
    void _write_ended(const HsoAccess &access, int mode, qint64 freq, qint64 duty);
    // A read or write went out: the line says so, Read and Write take no
    // presses until _access_ended(), which also sends a read that was due
    // meanwhile.
    enum class Busy { No, Reading, Writing };
    void _access_began(Busy what, const QString &doing);
    void _access_ended();

    HsoDialogHost *_host;
    HsoDialogSetup _setup;
    bool _last_ok = true;
    Busy _busy = Busy::No;
    // A read that came due while another access was out (the read-back,
    // a showing's read, a pressed Read): sent as that one ends.
    bool _read_owed = false;
    bool _read_owed_asked = false;
    // Raised with every change of module: an outcome of an access made for
    // the module before is no value of this one.
    quint64 _module_serial = 0;
    // The read-back of a good write, READ_BACK_MS after it, shown or not;
    // gone only with the dialog or with the module.
    QTimer *_read_back_timer = nullptr;
    // The write-done text the read-back is for; empty once a new showing
    // began, which did not make that write.
    QString _read_back_done;
    // The write-done text while its read-back is due: a read-back the
    // module refuses says the write went in.
    QString _read_back_of;
    // Mode, frequency and duty: read, set by the user, or not known; Write
    // sends nothing while one is not known.
    ReadFields _fields{this};
    // What the line tells of the last write that did not go through, or
    // that the lost link kept from going out: on the line until another
    // message takes it, or in a box where the dialog is not on the screen.
    ToldWrite _told{_fields, this, [this](const QString &text) { _show_status(text, false); }};
};

} // namespace orlune
