#pragma once
// The test station's bus worker: reads any range of coils, discrete inputs,
// input or holding registers and writes single or multiple coils and
// registers at one unit. It lives in a thread of its own; the panel reaches
// it through queued signals, except configure() and stop(), which the GUI
// thread calls directly.
//
// What a caller may rely on:
//   - addresses are the 1-based numbers the user sees; the worker sends the
//     number minus one (never below 0);
//   - each poll or write ends in exactly one of: request_refused (the worker
//     is stopped or has no client), write_not_sent (a write with nothing it
//     can send, or one finding another request under way), comm_error, or
//     the result signal(s); a poll finding another request under way ends
//     silently;
//   - configure() never waits for a request in progress: a request takes the
//     client and the settings as one set, old or new, never a mixture.

#include "modbus/comm_failure.h"
#include "modbus/modbus_client.h"

#include <QObject>

#include <functional>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <mutex>

namespace orlune {

class TestStationWorker : public QObject {
    Q_OBJECT
public:
    // The read settings, handed over as one set.
    struct Settings {
        ModbusClientPtr client;
        int unit_id = 1;
        int func_code = 2;
        int address = 0;
        int length = 10;
        QString data_type;
        quint64 session = 0;
    };

    TestStationWorker();

    // 1-based number -> protocol address: minus one, never below 0; a value
    // that is no number gives 0.
    static int _to_client_addr(const QVariant &ref_addr);

    void configure(ModbusClientPtr client, int unit_id, int func_code, int address, int length,
                   const QString &data_type = QString());
    // Which panel session the following requests belong to; results carry the
    // session of the request that produced them (op_session()).
    void set_session(quint64 session);
    Settings settings() const;
    // The session of the request being answered; read only from the worker's
    // own thread while it emits.
    quint64 op_session() const { return _op_session; }

    bool busy() const { return _busy.load(); }
    bool stopped() const { return _stop.load(); }

public Q_SLOTS:
    void reset();
    void stop();
    void poll();
    void write_single_register(int address, int value);
    void write_multiple_registers(int address, const QVariantList &values);
    void write_single_coil(int address, bool state);
    void write_multiple_coils(int address, const QVariantList &values);

Q_SIGNALS:
    void data_ready(const QVariantList &values);
    // `kind`: what the failure tells of the link; for a write, as
    // write_outcome_kind() reads its result, so write_outcome(kind) says
    // whether the module may hold the value (a link that ended after the
    // frame went out reads as a silence).
    // `request`: a write's failure is told as the write's, in the words of
    // write_failure_text().
    void comm_error(const QString &message, orlune::CommFailureKind kind,
                    orlune::FailedRequest request = orlune::FailedRequest::Poll);
    void timing_ready(double ms);
    void write_success(const QString &message);
    // A request was not sent because the worker is stopped or has no client.
    // `was_write` tells a refused write from a refused read.
    void request_refused(bool was_write);
    // A write that went nowhere near the bus (no values, a value no register
    // holds, another request under way, one the client turned down or held
    // back at the loss): "Writing <what> was not sent: <why>." The station
    // counts no fault for it.
    void write_not_sent(const QString &message);

private:
    // Common guard of the four writes: false when the write must not run
    // (refusal or busy already reported). On true, *s holds the settings.
    bool begin_write(Settings *s);
    // Sends one write under the bus lock; false after reporting a refusal or
    // a failed answer with comm_error.
    bool run_write(const Settings &s, const std::function<ModbusResult(const Settings &)> &send, const QString &what,
                   double *elapsed);

    std::atomic_bool _busy{false};
    std::atomic_bool _stop{false};
    std::mutex _lock;                  // held around every bus request
    mutable std::mutex _settings_mutex;  // held only to copy the settings set
    Settings _settings;
    quint64 _op_session = 0;
};

} // namespace orlune
