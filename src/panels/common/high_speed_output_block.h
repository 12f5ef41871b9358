#pragma once
// The high-speed output table of a panel: one row per channel of a module's
// table (name, mode, frequency, duty, enable button), the enable buttons'
// looks and clicks, and the channels' configuration dialogs, kept one per
// channel. The panel owns it, places its column, and feeds it each status
// pass of its worker; everything here runs in the GUI thread.
//
// An enable button shows only while its channel is in mode 2. A click
// writes the coil through the panel's write function (a bounded synchronous
// call); a failed write puts the button back and warns, naming the channel.

#include "panels/common/high_speed_output.h"
#include "panels/common/high_speed_output_dialogs.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <functional>

class QLabel;
class QLayout;
class QPushButton;
class QWidget;

namespace orlune {

class HsoOutputBlock : public QObject {
    Q_OBJECT
public:
    // Keys of a row's value labels.
    static QString key_mode();
    static QString key_freq();
    static QString key_duty();

    using WriteEnable = std::function<QString(const QString &channel, bool state)>;
    using MakeDialog = std::function<HsoConfigDialog *(const QString &channel)>;

    // Cell sizes of the table, in pixels (0: no limit).
    struct Look {
        int name_width = 65;
        int mode_min = 110, mode_max = 130;
        int freq_min = 105;  // room for six digits and the unit
        int duty_min = 75;
        int enable_min = 125;
    };

    HsoOutputBlock(QWidget *panel, QVector<HsoChannelEntry> channels, WriteEnable write_enable, MakeDialog make_dialog,
                   const Look &look);
    HsoOutputBlock(QWidget *panel, QVector<HsoChannelEntry> channels, WriteEnable write_enable, MakeDialog make_dialog)
        : HsoOutputBlock(panel, std::move(channels), std::move(write_enable), std::move(make_dialog), Look{})
    {
    }

    const QVector<HsoChannelEntry> &channels() const { return _channels; }
    const HsoChannelEntry *channel(const QString &name) const { return find_hso_channel(_channels, name); }

    // The titled table; built once, placed by the panel.
    QLayout *build_column(QWidget *parent, const QString &font_family);

    // One status pass. Unknown channels are ignored; a value not read shows
    // "—"; an enable button shows in mode 2, enabled only when `link_up`.
    void apply_status(const QList<HsoStatus> &all_status, bool link_up);
    void on_enable_clicked(const QString &channel);
    void style_enable_btn(const QString &channel, bool state, QPushButton *btn = nullptr);
    void disable_enable_buttons();
    // Detached: buttons hidden, unchecked and off, every value "—".
    void reset();

    // The bounded synchronous accessors a panel offers its dialogs, for one
    // channel of the table by name: a missing client or an unknown channel
    // is told in the result, nothing is sent then.
    HsoConfigResult read_config(const ModbusClientPtr &client, int unit_id, const QString &channel) const;
    QString write_config(const ModbusClientPtr &client, int unit_id, const QString &channel, qint64 mode,
                         qint64 freq_hz, qint64 duty_raw) const;
    HsoEnableResult read_enable(const ModbusClientPtr &client, int unit_id, const QString &channel) const;
    QString write_enable(const ModbusClientPtr &client, int unit_id, const QString &channel, bool state) const;

    // Shows (making on first use) the channel's dialog and reads it once.
    HsoConfigDialog *open_dialog(const QString &channel);
    HsoConfigDialog *dialog(const QString &channel) const { return _dialogs.value(channel); }
    void close_dialogs();

    QMap<QString, QHash<QString, QLabel *>> value_labels;
    QMap<QString, QPushButton *> enable_btns;
    QHash<QString, bool> enabled;

private:
    QWidget *_panel;
    Look _look;
    QVector<HsoChannelEntry> _channels;
    WriteEnable _write_enable;
    MakeDialog _make_dialog;
    QMap<QString, QPointer<HsoConfigDialog>> _dialogs;
};

} // namespace orlune
