#pragma once
// Bus worker shared by the 0-20 mA analog output modules: one read of the
// whole set-point block per poll (integer or float form, every channel) and
// one write per set-point request. The module's worker class fixes the
// channel count. One per panel, in the panel's worker thread; the panel
// reaches it only through queued requests and hears from it only through
// signals.
//
// Link rules of this module (set in the constructor): every failed poll
// read is reported with comm_error, an exception answer included. A failed
// or refused set-point write is reported with comm_error too (before its
// write_complete), marked as a write's failure (FailedRequest::Write): the
// panel goes offline at it, and the window tells it in that write's words
// and never counts it as a refusal of the poll. setpoint_failed then carries
// the same words for the panel's box, which the next answered poll leaves
// standing. One good poll ends an
// outage; comm_recovered goes out before that poll's data_ready.

#include "panels/analog_out/ao_common_map.h"
#include "panels/common/panel_worker_base.h"

#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <mutex>

namespace orlune {

namespace ao {

// Outcome of one set-point write: whether the module took it, the value as
// sent (an integer, or the double of the single-precision value written;
// empty when nothing was written) and, when the bus failed or the module
// refused, the text of the write's failure report (empty when the value
// was refused before anything was sent).
struct SetpointWrite {
    bool ok = false;
    QVariant written;
    QString failure;
    // What a failure tells of the link (when `failure` is set).
    CommFailureKind failure_kind = CommFailureKind::Silence;
    // Whether the request went out at all (false where nothing was sent:
    // held back at the loss, no link, a value refused before sending).
    bool went_out = false;
};

// The family's set-point write of output `channel`: FC06 of a whole number
// within the scale (a fraction cut toward zero) or one FC16 of the channel's
// float pair. Every worker of a module with this output block writes its
// set-points through here, on its own thread, with no lock held.
SetpointWrite write_setpoint(ModbusClient &c, int unit_id, int channel, const QVariant &value, bool as_float,
                             const AoScale &scale);

} // namespace ao

class AnalogOutputWorker : public PanelWorkerBase {
    Q_OBJECT
public:
    static constexpr int REG_AO_START = ao::REG_AO_START;
    static constexpr int REG_AO_FLOAT_START = ao::REG_AO_FLOAT_START;

    // Keys of the poll result carried by data_ready.
    static QString key_setpoint_values();  // QVariantList, one per channel: value or an empty QVariant
    static QString key_float_mode();       // bool: the form the values were read in

    // 1 to ao::AO_MAX_CHANNELS channels.
    explicit AnalogOutputWorker(int channel_count);

    int channel_count() const { return _channel_count; }

    bool use_float() const { return _use_float.load(); }

    static int _get_offset(int reference) { return ao::ref_address(reference); }
    static double _decode_float(qint64 word0, qint64 word1) { return ao::decode_float_pair(word0, word1); }
    // [low word, high word]; empty when the value cannot be stored (see
    // ao::encode_float_pair).
    static std::optional<WordPair> _encode_float_words(double value) { return ao::encode_float_pair(value); }

public Q_SLOTS:
    void stop() { request_stop(); }
    // Takes effect from the next poll and the next write on.
    void set_float_mode(bool use_float) { _use_float.store(use_float); }
    // Channel 0 to channel_count() - 1. Integer form: a whole number 0-20000 (FC06); float
    // form: a finite number (FC16 of the channel's pair). Always answered
    // with exactly one write_complete carrying the value as it was sent
    // (an integer, or the double of the single-precision value written);
    // the value is empty when nothing was written.
    void write_ao(int channel, const QVariant &value);

Q_SIGNALS:
    void data_ready(const QVariantMap &data);
    void write_complete(int channel, bool success, const QVariant &written);
    // After the write_complete of a set-point write that did not go
    // through: that write's failure in its own words (refused, or answered
    // so that the module may have taken it, or the link gone), and whether
    // its request went out at all.
    void setpoint_failed(const QString &message, bool went_out);

protected:
    bool poll_step(int step) override;

private:
    const int _channel_count;
    std::atomic_bool _use_float{false};
};

} // namespace orlune
