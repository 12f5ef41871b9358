#pragma once
// Master mode of the analog input modules that can poll a slave of their
// own: four consecutive holding registers (register type, data type, start
// address, channel count). The register access runs on the panel's worker
// thread, with the panel's polling paused until its outcome is back on the
// window thread (MasterModeHost); the dialog only shows and edits the
// values.

#include "modbus/modbus_client.h"
#include "panels/common/dialog_access.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/read_fields.h"
#include "panels/common/settings_access.h"
#include "panels/common/told_write.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orlune {

class AnalogPanelBase;
class PanelStatusBase;

struct MasterModeConfig {
    int register_type = 0;
    int data_type = 0;
    int start_address = 0;
    int channel_count = 1;
};

// What the module accepts in each register; values outside are refused,
// never masked into the register.
struct MasterModeLimits {
    int register_type_max = 1;
    int data_type_max = 2;
    int start_address_max = 65535;
    int channel_count_min = 1;
    int channel_count_max = 8;
};

// The status line of the calibration and master-mode dialogs: one pair of
// colours for all of them, the theme's online colour for a success and its
// error colour for a failure.
QString dialog_status_style(bool ok);

// The one message of a typed value that a dialog cannot send (not a whole
// number, or outside what the field takes): the master-mode dialogs and the
// load-cell alarm dialog show it on their status line. It opens with the
// channel dialogs' invalid-input title.
QString invalid_input_text();

// A write the module took whose read-back then failed: the write's own
// message (`written`), then that reading the values back failed (or was
// refused) and why. The fields keep what was written: the failure of the
// read after a write does not take the write back.
QString read_back_failed_text(const QString &written, const QString &error, bool refused = false);

// The one way the dialogs that read a block again (the master-mode and the
// load-cell dialogs) take a read of it: the read-back a write the module
// took is owed, and what the line says when a read answers or fails.
// A read that fails (refused, unanswered, cut short) changes no field:
// ReadFields keeps what this showing read of this module, what a write put
// in and what the user set; a field never read shows unknown. The line
// names the failure, after the write's own message when the read was the
// write's read-back, since the write went in all the same.
class ReadBackNote {
public:
    // A write the module took, with its message: the next read is its read-back.
    void owe(const QString &written) { _written = written; }
    // No read-back owed any more (the module went, or the user asked to read).
    void drop() { _written.reset(); }
    bool owed() const { return _written.has_value(); }
    // The line of a read that answered: `read_text`, or after a write the
    // write's message and that it was read back. Ends what is owed.
    QString answered(const QString &read_text);
    // A read that did not carry `not_carried` (the whole block, or the part
    // a short or refused read left out): those fields take the failure as
    // ReadFields says, and the line it returns names it. Ends what is owed.
    QString failed(ReadFields &fields, const QList<QWidget *> &not_carried, const QString &error,
                   bool refused = false);

private:
    std::optional<QString> _written;
};

// A dialog's timed status line: the message in its success or failure look,
// emptied clear_ms after it was shown. The line has one clear, restarted by
// every message, so each message keeps its full time and an earlier
// message's clear never empties a later one. A line that says a read went
// unanswered (ReadFields::silence_text) is not emptied: it stays until the
// next message. The clear lives with the label and is dropped with `owner`.
struct TimedStatusLook {
    int clear_ms = 3000;
    // Style sheets of a success and of a failure; empty: dialog_status_style.
    QString ok_style;
    QString failure_style;
    // The message stays until the next one (a write that did not go
    // through, see ToldWrite): no clear, and an earlier message's clear
    // does not empty it either.
    bool kept = false;
};
void show_timed_status(QObject *owner, QLabel *label, const QString &msg, bool ok, const TimedStatusLook &look = {});
// What the requests of one synchronous access heard, told to a dialog's
// fields (the panel's link verdict with them). An answer takes away what
// `line` said of the link (lost, or one silence) and brings back the note
// of a change of module, if any. True when the last request went
// unanswered; false also when nothing went out.
bool tell_heard(ReadFields &fields, QLabel *line, const settings_access::Hearing &hearing);

// A dialog's access under way, told on its status line until its outcome
// comes: ahead of a write the line tells (which stays told), and taken
// away again at the end where nothing else took the line meanwhile (what
// the line showed before comes back, with the rest of its timed clear).
// The dialog keeps its sending buttons inert while busy().
class UnderWayLine {
public:
    bool busy() const { return _busy; }
    void begin(QLabel *line, const QString &doing, const ToldWrite &told);
    void end(QLabel *line);

private:
    bool _busy = false;
    QString _shown;
    QString _before;
    QString _before_style;
    // The earlier message's clear, held while the note stands.
    int _clear_left_ms = -1;
};

// What the requests of a dialog that hears them through its panel's
// listeners (the analog-input block dialogs, the calibration dialog) found
// of the link, told to its fields and through them to the panel's link
// verdict, and whether its status line still says what became of the link.
// The rule is HostPanel::dialog_heard's, kept here for a dialog with fields
// (whose own record of a silence must hear it too): an answer (values, a
// refusal, a write the module took) shows the link is there and takes away
// what the line said of it; a read that went unanswered is one silence or
// the lost link, as the fields say; a write that failed tells only where the
// link is closed (a refusal and a time-out read alike there, and the read
// that follows the write tells which).
//
// A read may go out in parts, one request after the other (the offsets,
// then the gains): the parts of one read that go unanswered with no answer
// between them are one silence. The memory of that read's silence ends with
// its last part and with any answer the panel hears meanwhile (its polls'
// too), so a later request that goes unanswered, the panel's own read of
// the same block included, is a silence of its own.
class LinkLine {
public:
    // `clear_line` empties the dialog's status line.
    LinkLine(ReadFields &fields, std::function<void()> clear_line)
        : _fields(fields), _clear_line(std::move(clear_line))
    {
    }

    // A read of `parts` requests goes out; their outcomes come in the
    // order they were sent, after those of the reads sent before.
    void read_sent(int parts = 1);
    // No outcome of the reads sent so far will reach the dialog (it stopped
    // listening, or the panel's attachment ended).
    void reads_gone();
    // The module answered a request whose answer is not matched to the
    // parts of a read (a write it took, an answer the dialog does not count
    // among its Read's parts).
    void answered();
    // A part of a read answered (values or a refusal).
    void read_answered();
    // A part of a read went unanswered (`why`: the failure): the words the
    // line is to show of it. The dialog calls said() once they are shown.
    QString unanswered(const QString &why);
    void write_done(bool ok, const QString &why);

    // The dialog's status line follows the link's state
    // (ReadFields::follow_link_line), each text shown through `show`; words
    // of the link it shows are what the next answer takes away again.
    void follow(QLabel *line, std::function<void(const QString &)> show);

    // The line now says what became of the link (lost, or one silence).
    void said() { _said = true; }
    // Another message took the line.
    void replaced() { _said = false; }

private:
    // One part of the oldest read has its outcome: true when that read
    // still has parts to come.
    bool _take_part();

    ReadFields &_fields;
    std::function<void()> _clear_line;
    bool _said = false;
    // The parts still to come of each read sent, oldest first. A request
    // the worker never sent has no outcome: only the latest reads are kept.
    QList<int> _reads;
    static constexpr int MAX_PENDING_READS = 4;
    // A part of the oldest read went unanswered, and the read has parts to
    // come.
    bool _read_silent = false;
};

namespace master_mode {

// The first value the module cannot hold, as a message; nullopt when all fit.
std::optional<QString> check(const MasterModeConfig &cfg, const MasterModeLimits &limits);

// One read of the four registers from `address`. Blocking, bounded by the
// client's time-out; nullopt with *error filled on any failure (short answer
// included): "Reading <what> failed: <reason>", or for an answer that cannot
// be used "The module's answer to the read of <what> is not valid: <reason>".
// `what` names the read (each panel family keeps its own wording); empty:
// "the master mode settings".
std::optional<MasterModeConfig> read(ModbusClient &client, int unit_id, int address, QString *error,
                                     const QString &what = QString());

// Checks every value first (nothing written when one is refused), then
// writes the four registers in order, one single-register write each with
// `pause_ms` after every good one, stopping at the first failure, whose
// message is write_failed_text's. No rollback: the registers before a
// failed one keep their new values.
bool write(ModbusClient &client, int unit_id, int address, const MasterModeConfig &cfg,
           const MasterModeLimits &limits, QString *error, int pause_ms = 50);
// What a write of the block left when register `failed` (0-3 from
// `address`) did not go through with `result`: the one wording of a
// write's failure (write_failure_text), the register named by its field
// and reference number ("writing the data type (HR 40792)"), then the
// registers that went in before it and those never sent after it.
QString write_failed_text(int address, int failed, const ModbusResult &result);

// What one access of a dialog to the block came to, back on the window
// thread: the values read (or whether the write went in), the words of a
// failure, and what the requests heard of the module.
struct ReadOutcome {
    std::optional<MasterModeConfig> cfg;
    QString error;
    AccessHeard heard;
};
struct WriteOutcome {
    bool written = false;
    QString error;
    AccessHeard heard;
};
using ReadDone = std::function<void(const ReadOutcome &)>;
using WriteDone = std::function<void(const WriteOutcome &)>;

// How a panel's dialog reaches its block: through the panel's worker
// (post_dialog_access), the panel's polls paused as `polls` says until the
// outcome is back.
struct Route {
    PanelStatusBase *panel = nullptr;
    int address = 0;
    // The pause after each good write of the four.
    int pause_ms = 50;
    // How a failed read names the block (empty: read()'s default).
    QString read_what;
    // What the write checks before anything goes out.
    MasterModeLimits limits;
    DialogAccessPolls polls;
    // The words where the panel holds no client: nothing is sent.
    QString not_connected;
};
// The one path of every module with master mode. The read is one request;
// the write checks every value first (nothing sent and no pause of the
// polls for a value refused, `done` told at once), then sends the four
// registers with their pauses as one unit on the worker's thread
// (PanelWorkerBase::Record): no other request of the link goes between
// them. `done` runs on the window thread once the outcome is there,
// unless `receiver` is gone by then.
void post_read(const Route &route, QObject *receiver, ReadDone done);
void post_write(const Route &route, const MasterModeConfig &cfg, QObject *receiver, WriteDone done);
// The analog panels' hold of their polls around an access: paused, and
// resumed afterwards unless they were paused before or the panel lost its
// link meanwhile.
DialogAccessPolls analog_polls(AnalogPanelBase &panel);

// The captions of the register-type codes 0 and 1 and of the data-type codes
// 0-2, with the code each writes: one meaning for every module, output or
// input, so the same code never reads as two register kinds.
QStringList register_type_captions();
QStringList data_type_captions();

} // namespace master_mode

// The panel side. A read or a write goes to the panel's worker and its
// outcome comes to `done` on the window thread, once, unless `receiver` is
// gone by then; where nothing can go out, `done` may be told before the
// call returns. The window thread never waits for the module.
class MasterModeHost {
public:
    virtual ~MasterModeHost() = default;
    virtual void read_master_mode_config(QObject *receiver, master_mode::ReadDone done) = 0;
    virtual void write_master_mode_config(const MasterModeConfig &cfg, QObject *receiver,
                                          master_mode::WriteDone done) = 0;
    virtual MasterModeLimits master_mode_limits() const { return {}; }
    // First of the four registers, for the references the dialog shows.
    virtual int master_mode_address() const = 0;
};

// The one master-mode dialog of every module (output and input blocks);
// a module's dialog is a named subclass that sets its title. Non-modal,
// 580 x 320; reads when built and whenever shown again (ensure_connected),
// and 400 ms after a successful write so the controls show what the module
// holds. A read that fails keeps every field as it was and names the
// failure on the line. Closing only hides it. When the panel comes to stand
// for another module while the dialog is open, its fields go unknown (what
// was typed too) and the status line says why; Read then reads the new
// module. Every read and write tells the fields whether the module answered
// (ReadFields): Read always goes out, a read that goes unanswered says so in
// the shared words, and while the panel's link is lost Write says so and
// sends nothing. A write that did not go through, and a Write the lost link
// kept from going out ("Writing the master mode settings (HR a-b) was not
// sent.", the link's words beside it following the link), stay told on the
// line until the next outcome (ToldWrite); a success clears after STATUS_MS.
// A read or a write goes to the panel's worker and its outcome shows when it
// comes: meanwhile the line says it is under way and Read and Write are
// inert; a read asked for meanwhile (a showing again, the read-back) follows
// it. An outcome for a module the panel no longer stands for is dropped, and
// one that comes after the dialog was closed is told as a closed dialog
// tells a write (a box where it did not go through), never on a gone dialog.
class MasterModeConfigDialog : public QDialog {
    Q_OBJECT
public:
    MasterModeConfigDialog(QWidget *parent, MasterModeHost *host);

    // A dialog shown again starts from the module: what was typed in an
    // earlier showing (perhaps for another module) is gone.
    void ensure_connected()
    {
        if (!isVisible())
            _fields.forget_all();
        _read_once();
    }

    QComboBox *register_type_combo = nullptr;
    QComboBox *data_type_combo = nullptr;
    QLineEdit *start_address_edit = nullptr;
    QComboBox *channel_count_combo = nullptr;
    QLabel *_status_lbl = nullptr;
    QPushButton *btn_read = nullptr;
    QPushButton *btn_write = nullptr;

    // Delay of the read-back after a good write, and how long the status
    // line keeps each message before it is emptied.
    static constexpr int REREAD_MS = 400;
    static constexpr int STATUS_MS = 3000;

public Q_SLOTS:
    void _read_once();
    // The Read button: the user asks for the module's values, so what they
    // set and did not write gives way to the answer.
    void _read_clicked();
    // True when the write was handed to the panel (its outcome shows when
    // it comes); false when it was refused or held back at the press.
    bool _write_clicked();
    // Whether a read or a write is under way (Read and Write inert).
    bool access_under_way() const { return _under_way.busy(); }

public:
    // Closed (Escape, the window's close, a button) while the line still
    // tells a write that did not go through: a box tells it (ToldWrite).
    void done(int result) override;

protected:
    void _show_status(const QString &msg, bool ok = true);

private:
    void _build_ui();
    QList<QWidget *> _all_fields() const;
    // Tells the fields what the requests made while `hearing` lived heard
    // of the module; after an answer, what the line said of the link goes.
    void _tell(const settings_access::Hearing &hearing);
    // The outcomes, as they come back from the panel's worker; `write`:
    // the number ReadFields gave the write (0: none was sent).
    void _read_done(const master_mode::ReadOutcome &outcome);
    void _write_done(const master_mode::WriteOutcome &outcome, quint64 write);
    // An access goes out (the line says `doing`, Read and Write are inert)
    // and comes back.
    void _begin(const QString &doing);
    void _end();
    // After an outcome: a read asked for meanwhile goes out now.
    void _after_access();
    MasterModeHost *_host;
    UnderWayLine _under_way;
    bool _read_owed = false;
    // Counts the panel's changes of module: an outcome of an access made
    // for an earlier one is dropped.
    quint64 _module_epoch = 0;
    // The read-back a good write is owed.
    ReadBackNote _read_back;
    MasterModeLimits _limits;
    // What the module gave of the four registers; Write sends none until
    // every one is read or chosen.
    ReadFields _fields{this};
    // What the line tells of the last write that did not go through: on
    // the line until another message takes it, or in a box where the
    // dialog is not on the screen.
    ToldWrite _told{_fields, this, [this](const QString &text) { _show_status(text, false); }};
};

} // namespace orlune
