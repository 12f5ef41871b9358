#pragma once
// The high-speed output table of a panel: one row per channel of a module's
// table (name, mode, frequency, duty, enable button), the enable buttons'
// looks and clicks, and the channels' configuration dialogs, kept one per
// channel. The panel owns it, places its column, and feeds it each status
// pass of its worker; everything here runs in the GUI thread but the
// requests, which its accessors hand that worker.
//
// An enable button shows only while its channel is in mode 2. A click
// writes the coil from the panel's worker (a pressed write) and the button
// takes no clicks until its outcome comes; a failed write puts the button
// back and warns, naming the channel. A button whose coil no read has told
// since a write put its channel into mode 2 shows no state and takes no
// clicks until a status read after that write tells it. The block is its
// dialogs' host: their reads and writes go out from the panel's worker,
// each one record nothing goes between, and their outcomes come back here
// (the rows) and to the dialog that asked.

#include "panels/common/high_speed_output.h"
#include "panels/common/high_speed_output_dialogs.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVector>

#include <functional>

class QLabel;
class QLayout;
class QPushButton;
class QWidget;

namespace orlune {

class PanelStatusBase;

// Cell sizes of a high-speed table, in pixels (0: no limit): the channel
// name's width, the mode cell's bounds, the least widths of the frequency,
// duty and enable cells.
struct HsoTableLook {
    int name_width = 65;
    int mode_min = 95, mode_max = 110;
    int freq_min = 85;
    int duty_min = 75;
    int enable_min = 125;
    // Space left and right of a value inside its cell: small, so that a
    // six-digit frequency with its unit fits the frequency cell at its
    // narrowest.
    int value_padding = 2;
    // The enable buttons show an on and an off look of their own; false:
    // they keep an empty style sheet of their own, so that only the
    // surrounding group's style applies and the caption alone tells the state.
    bool enable_own_look = true;
};

class HsoOutputBlock : public QObject, public HsoDialogHost {
    Q_OBJECT
public:
    // Keys of a row's value labels.
    static QString key_mode();
    static QString key_freq();
    static QString key_duty();
    // A row's value labels under the keys the output panels' own tables use
    // ("mode", "freq", "duty").
    static QHash<QString, QLabel *> panel_keyed(const QHash<QString, QLabel *> &row);

    // The looks the table shares with a panel's own high-speed column: the
    // column title (the base font at 13 pt, bold), the accent headings, and
    // a value cell with `padding` px of space left and right.
    static QLabel *make_title(const QString &text, QWidget *parent);
    static QString heading_style();
    static QString value_style(int padding);

    // A channel's dialog; none given: the shared dialog set up for the channel.
    using MakeDialog = std::function<HsoConfigDialog *(const QString &channel)>;

    using Look = HsoTableLook;

    HsoOutputBlock(PanelStatusBase *panel, QVector<HsoChannelEntry> channels, const Look &look = {},
                   MakeDialog make_dialog = {});

    const QVector<HsoChannelEntry> &channels() const { return _channels; }
    const HsoChannelEntry *channel(const QString &name) const { return find_hso_channel(_channels, name); }

    // The titled table; built once, placed by the panel.
    QLayout *build_column(QWidget *parent);

    // One status pass. Unknown channels are ignored; a value not read shows
    // "—"; an enable button shows in mode 2, enabled only when `link_up`.
    // A channel's status read before a write of that channel ended (its
    // settings or its enable coil, from here) is older than what the write
    // told: it is passed over, and the channel shows what the write and the
    // reads after it tell.
    void apply_status(const QList<HsoStatus> &all_status, bool link_up);
    void on_enable_clicked(const QString &channel);
    void style_enable_btn(const QString &channel, bool state, QPushButton *btn = nullptr);
    void disable_enable_buttons();
    // Detached: buttons hidden, unchecked and off, every value "—".
    void reset();

    // The accessors of one channel of the table by name, each a click of
    // the panel's worker (the settings Write and the enable write pressed
    // writes, a Read pressed where `asked`), whose outcome `done` takes on
    // the window thread while `receiver` lives (see HsoDialogHost::Done).
    // A missing client or worker, or an unknown channel, is told at once in
    // the outcome, and nothing is sent then. Without a client while the
    // panel's link counts as lost, the outcome says so in the shared
    // lost-link words (the configuration ones offer a Read, the enable ones
    // do not). A read and a write of the settings are one record each on
    // the link: no other request goes between their requests.
    void read_hso_config(const QString &channel, bool asked, QObject *receiver, Done done) override;
    void write_hso_config(const QString &channel, qint64 mode, qint64 freq_hz, qint64 duty_raw, QObject *receiver,
                          Done done) override;
    // result.error empty: read, the coil's state in `enabled`.
    void read_hso_enable(const QString &channel, QObject *receiver, Done done);
    // result.error empty: written.
    void write_hso_enable(const QString &channel, bool state, QObject *receiver, Done done);
    // An enable write of the channel is out (its button takes no clicks).
    bool enable_write_pending(const QString &channel) const { return _enable_pending.contains(channel); }
    // No read has told the channel's enable coil since it last changed
    // what the button stands for: the button shows no state.
    bool enable_unknown(const QString &channel) const { return !_coil_known.value(channel, false); }

    // Shows (making on first use) the channel's dialog and reads it once.
    HsoConfigDialog *open_dialog(const QString &channel);
    // The same, but only while the panel is connected; else a box gives the
    // link's state in the panel's words.
    void open_dialog_when_connected(const QString &channel);
    HsoConfigDialog *dialog(const QString &channel) const { return _dialogs.value(channel); }
    void close_dialogs();

    QMap<QString, QHash<QString, QLabel *>> value_labels;
    QMap<QString, QPushButton *> enable_btns;
    QHash<QString, bool> enabled;

private:
    // Why nothing can be sent for `channel` (no link, the link lost or being
    // re-opened, no such channel), or empty with *entry set. `read_button`:
    // whether the text goes to a dialog that offers a Read (the channel
    // dialogs); `reading`: the request is a read, which a lost link lets go.
    QString refusal(const QString &channel, const HsoChannelEntry **entry, bool read_button, bool reading) const;
    // The requests of one access of a channel, run on the worker's thread:
    // they fill the outcome and leave the last request's result in *last.
    using Access = std::function<void(PanelWorkerBase &, const HsoChannelEntry &, HsoAccess &, ModbusResult *last)>;
    // Posts one access of `channel` as a click of `kind` (a Read pressed
    // where `asked`) to the panel's worker; `back` takes its outcome on the
    // window thread. Where it cannot go (refused, no worker) `done` hears
    // why at once, and false comes back.
    bool post_access(const QString &channel, bool read_button, ClickKind kind, bool asked, Access access,
                     std::function<void(const HsoAccess &)> back, const Done &done);
    // A write of `channel` whose latest request was `last` ended: what was
    // read of the channel before it is no longer what the module holds.
    void note_written(const QString &channel, const ModbusResult &last);
    // The channel's values as read from the module (a dialog's read, the
    // read-back after its Write) or as written.
    void show_values(const QString &channel, const HsoConfig &config);
    // The enable button with no state: unchecked, its caption without on or
    // off, taking no clicks.
    void show_enable_unknown(const QString &channel, QPushButton *btn);
    // The outcome of an enable click, on the window thread.
    void enable_written(const QString &channel, bool state, const HsoAccess &access);

    PanelStatusBase *_panel;
    Look _look;
    QVector<HsoChannelEntry> _channels;
    MakeDialog _make_dialog;
    QMap<QString, QPointer<HsoConfigDialog>> _dialogs;
    // Per channel: where on the link its latest write from here ended, and
    // where the latest read shown from here (a dialog's) was made.
    QHash<QString, quint64> _written_at;
    QHash<QString, quint64> _shown_at;
    // Per channel: the mode its row shows (none: not known), and whether a
    // read has told its enable coil since that last changed meaning.
    QHash<QString, std::optional<int>> _row_mode;
    QHash<QString, bool> _coil_known;
    // Channels whose enable write is out, and whether each button takes
    // clicks once its outcome has come.
    QSet<QString> _enable_pending;
    QHash<QString, bool> _enable_after;
    // Raised by every reset (a detach, a new take): an outcome of an
    // access made before belongs to an earlier attachment.
    quint64 _serial = 0;
};

// The named accessors of a panel whose high-speed table has several
// channels, each through the panel's block (set by the panel's constructor).
class HsoTableAccess {
public:
    HsoOutputBlock *hso_block() const { return _hso; }
    void _on_hso_enable_clicked(const QString &channel) { _hso->on_enable_clicked(channel); }
    void _style_hso_enable_btn(const QString &channel, bool state, QPushButton *btn = nullptr)
    {
        _hso->style_enable_btn(channel, state, btn);
    }
    void _open_hso_dialog_for(const QString &channel) { _hso->open_dialog_when_connected(channel); }
    HsoConfigDialog *hso_dialog(const QString &channel) const { return _hso->dialog(channel); }
    void read_hso_config(const QString &channel, QObject *receiver, HsoDialogHost::Done done)
    {
        _hso->read_hso_config(channel, true, receiver, std::move(done));
    }
    void write_hso_config(const QString &channel, qint64 mode, qint64 freq_hz, qint64 duty_raw, QObject *receiver,
                          HsoDialogHost::Done done)
    {
        _hso->write_hso_config(channel, mode, freq_hz, duty_raw, receiver, std::move(done));
    }
    void read_hso_enable(const QString &channel, QObject *receiver, HsoDialogHost::Done done)
    {
        _hso->read_hso_enable(channel, receiver, std::move(done));
    }
    void write_hso_enable(const QString &channel, bool state, QObject *receiver, HsoDialogHost::Done done)
    {
        _hso->write_hso_enable(channel, state, receiver, std::move(done));
    }

protected:
    HsoOutputBlock *_hso = nullptr;
};

} // namespace orlune
