#pragma once
// High-speed (pulse-width-modulated) outputs of the output modules: the
// register description of one channel, the status a poll pass reads, the
// configuration the dialog reads and writes, and the accessors a panel's
// worker runs for its dialog and enable button, on the worker's thread.
//
// Register encoding shared by every module that has such outputs:
//   mode       one holding register; 0, 1 or 2 (the enable coil applies in 2)
//   frequency  two holding registers, unsigned 32-bit Hz, LOW word at the
//              lower address
//   duty       one holding register, tenths of a percent (1000 = 100.0 %)
//   enable     one coil
//
// The accessors never throw: each returns a result whose error text is empty
// on success. Every request is one bounded call on the client given (the
// worker's, behind the host's counting client).

#include "modbus/modbus_client.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

namespace orlune {

class PanelWorkerBase;

struct HsoChannelEntry {
    QString name;            // "Y5", "Y2", ...
    int output = 0;          // 1-based output number the channel drives
    int mode_addr = 0;
    int freq_addr = 0;       // low word; the high word is at freq_addr + 1
    int duty_addr = 0;
    int enable_coil_addr = 0;
    int max_freq_hz = 20000; // highest frequency the dialog accepts
    // Holding-register references shown to the user (40001 + address).
    QString mode_reg_text() const;
    QString freq_reg_text() const;
    QString duty_reg_text() const;
    QString enable_coil_text() const;
};

namespace hso {
// The three channels of the modules that have them, named Y<first>,
// Y<first + 1>, Y<first + 2>: modes from 500, frequencies from 510 (two
// words each), duties from 530, enable coils from 500.
QVector<HsoChannelEntry> three_channels(int first, int max_freq_hz);
// The same table made once, for a module's map.
template <int First, int MaxFreqHz>
const QVector<HsoChannelEntry> &three_channel_table()
{
    static const QVector<HsoChannelEntry> table = three_channels(First, MaxFreqHz);
    return table;
}
} // namespace hso

// The channel of a module's table whose name is `name`, else nullptr.
const HsoChannelEntry *find_hso_channel(const QVector<HsoChannelEntry> &table, const QString &name);

// One channel as read in one poll pass; a missing value was not read.
struct HsoStatus {
    QString channel;
    std::optional<int> mode;
    std::optional<quint32> freq_hz;
    std::optional<int> duty_raw;
    std::optional<bool> enabled;  // read only in mode 2
    // Where on the link the channel's record was read (the number of its
    // first request, 0: not known): a write of the channel that ended
    // after it makes this status older than that write.
    quint64 read_at = 0;
    // The values alone, wherever they were read.
    bool operator==(const HsoStatus &o) const
    {
        return channel == o.channel && mode == o.mode && freq_hz == o.freq_hz && duty_raw == o.duty_raw
            && enabled == o.enabled;
    }
};

struct HsoConfig {
    int mode = 0;
    quint32 freq_hz = 0;
    int duty_raw = 0;
    bool operator==(const HsoConfig &o) const = default;
};

struct HsoConfigResult {
    HsoConfig config;
    QString error;  // empty: success
    bool ok() const { return error.isEmpty(); }
};

struct HsoEnableResult {
    bool enabled = false;
    QString error;  // empty: success
    bool ok() const { return error.isEmpty(); }
};

namespace hso {

// Mode values and their labels, in the order the dialogs offer them.
QVector<QPair<int, QString>> mode_labels();
// The label of a mode, or an empty text for a mode without one.
QString mode_label(std::optional<int> mode);
// The short form the panels show in their value boxes.
QString mode_short_label(std::optional<int> mode);
// "—", shown for a value that was not read.
QString missing_value();
// What every accessor answers without a client.
QString not_connected();

quint32 join_frequency(quint16 low, quint16 high);
QPair<quint16, quint16> split_frequency(quint32 hz);  // (low, high)

// Mode, frequency, duty: three reads, the first failure ends it. `last`,
// where given, takes the result of the last request sent (untouched when
// none was).
HsoConfigResult read_config(const ModbusClientPtr &client, int unit_id, const HsoChannelEntry &channel,
                            ModbusResult *last = nullptr);
// Mode, 50 ms, frequency low then high word (two single-register writes,
// both sent), 50 ms, duty. Every value is checked before the first write:
// mode and duty 0-65535, frequency 0-4294967295. Empty text on success;
// `last` as for read_config.
QString write_config(const ModbusClientPtr &client, int unit_id, const HsoChannelEntry &channel, qint64 mode,
                     qint64 freq_hz, qint64 duty_raw, int pause_ms = 50, ModbusResult *last = nullptr);
// `last`, where given, gets the request's result (untouched when nothing went out).
// The enable coil's state; `last` as for read_config.
HsoEnableResult read_enable(const ModbusClientPtr &client, int unit_id, const HsoChannelEntry &channel,
                            ModbusResult *last = nullptr);
QString write_enable(const ModbusClientPtr &client, int unit_id, const HsoChannelEntry &channel, bool state,
                     ModbusResult *last = nullptr);

// The read_refused tag of a status read the module turned down; apart from
// the tags of the digital modules' reads (DigitalRead, 100 on).
inline constexpr int STATUS_READ_TAG = 120;

// A status read the module answered without its value (an exception reply,
// a short answer, an answer that is not valid: of another function, with
// one item too many, of another transaction): what was read ("the mode of
// Y2 (register 40501)") and the answer.
using RefusedStatusRead = std::function<void(const QString &what, const ModbusResult &answer)>;

// One status pass over `channels`, in table order: per channel its mode,
// frequency and duty, and the enable coil only in mode 2, one record per
// channel when `worker` is given (see PanelWorkerBase::Record). An answer
// without the value leaves that one value out and is told to `refused`; no answer at
// all (time-out, lost link) or a stop request (`stopped`, tested before each
// channel) ends the pass without a result, since the link is the main
// poll's to report. With `mode_failure_ends_pass` a channel whose mode
// cannot be read ends it too (a refused mode told first).
std::optional<QList<HsoStatus>> read_status_pass(const ModbusClientPtr &client, int unit_id,
                                                 const QVector<HsoChannelEntry> &channels,
                                                 const std::function<bool()> &stopped,
                                                 bool mode_failure_ends_pass = false,
                                                 const RefusedStatusRead &refused = {},
                                                 PanelWorkerBase *worker = nullptr);

} // namespace hso

// The status pass of a worker whose module has high-speed outputs, as the
// worker runs it in its poll or on request: through the worker's client
// and unit id, stopping with it. A value the module turns down is named
// with the worker's read_refused (hso::STATUS_READ_TAG); a pass without a
// refusal ends that tag's note. run() gives the records of a pass that came
// through, for the worker to emit; none without a bus, once stopped, or
// when the pass met no answer (the link is the main poll's to report).
class HsoStatusPoll {
public:
    explicit HsoStatusPoll(QVector<HsoChannelEntry> channels, bool mode_failure_ends_pass = false)
        : _channels(std::move(channels)), _mode_failure_ends_pass(mode_failure_ends_pass)
    {
    }

    std::optional<QList<HsoStatus>> run(PanelWorkerBase &worker) const;

private:
    QVector<HsoChannelEntry> _channels;
    bool _mode_failure_ends_pass;
};

} // namespace orlune

Q_DECLARE_METATYPE(orlune::HsoStatus)
Q_DECLARE_METATYPE(orlune::HsoConfig)
