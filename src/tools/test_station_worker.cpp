#include "tools/test_station_worker.h"

#include "core/scramble.h"
#include "modbus/link_door.h"
#include "panels/common/panel_helpers.h"
#include "tools/test_station_convert.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

namespace orlune {

namespace {

QString busy_text()
{
    return SL("Busy: the write was not sent: another request of the test station is still running.");
}

QString ms_text(double ms) { return QString::number(ms, 'f', 1); }

// A result that never reached a working link stands for a request that
// raised; the caller reports it with its exception text.
struct LinkRaised : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void check_link(const ModbusResult &r)
{
    if (r.is_link_failure())
        throw LinkRaised((r.message.isEmpty() ? r.describe() : r.message).toStdString());
}

// "Writing <what> was not sent: <why>.", as a write the link kept back
// is told.
QString not_sent_text(const QString &what, const QString &why)
{
    return as_sentence(SL("Writing %1 was not sent: %2").arg(what, why));
}

// RAII: the busy flag goes down on every way out.
struct BusyGuard {
    std::atomic_bool &flag;
    ~BusyGuard() { flag.store(false); }
};

} // namespace

TestStationWorker::TestStationWorker() : QObject(nullptr)
{
    _settings.data_type = test_station::key_signed_decimal();
}

int TestStationWorker::_to_client_addr(const QVariant &ref_addr)
{
    bool ok = false;
    const qlonglong v = ref_addr.toLongLong(&ok);
    if (!ok || v <= 0)
        return 0;
    return static_cast<int>(std::min<qlonglong>(v - 1, std::numeric_limits<int>::max()));
}

void TestStationWorker::configure(ModbusClientPtr client, int unit_id, int func_code, int address, int length,
                                  const QString &data_type)
{
    // The station speaks for itself: a loss a module panel declared before
    // it took the link holds nothing of the station's back.
    if (client) {
        if (const std::shared_ptr<LinkDoor> door = client->link_door())
            door->open();
    }
    std::lock_guard<std::mutex> guard(_settings_mutex);
    _settings.client = std::move(client);
    _settings.unit_id = unit_id;
    _settings.func_code = func_code;
    _settings.address = address;
    _settings.length = length;
    _settings.data_type = data_type.isEmpty() ? test_station::key_signed_decimal() : data_type;
}

void TestStationWorker::set_session(quint64 session)
{
    std::lock_guard<std::mutex> guard(_settings_mutex);
    _settings.session = session;
}

TestStationWorker::Settings TestStationWorker::settings() const
{
    std::lock_guard<std::mutex> guard(_settings_mutex);
    return _settings;
}

void TestStationWorker::reset()
{
    _busy.store(false);
    _stop.store(false);
}

void TestStationWorker::stop() { _stop.store(true); }

void TestStationWorker::poll()
{
    const Settings s = settings();
    _op_session = s.session;
    if (_stop.load() || !s.client) {
        // Said out loud, so the panel's pending flag never waits for an
        // answer that will not come.
        Q_EMIT request_refused(false);
        return;
    }
    if (_busy.load())
        return;
    _busy.store(true);
    BusyGuard busy{_busy};

    QVariantList values;
    double elapsed = 0.0;
    try {
        std::unique_lock<std::mutex> lock(_lock);
        QElapsedTimer clock;
        clock.start();
        const int start = _to_client_addr(s.address);
        ModbusResult r;
        switch (s.func_code) {
        case 2: r = s.client->read_discrete_inputs(start, s.length, s.unit_id); break;
        case 1: r = s.client->read_coils(start, s.length, s.unit_id); break;
        case 4: r = s.client->read_input_registers(start, s.length, s.unit_id); break;
        default: r = s.client->read_holding_registers(start, s.length, s.unit_id); break;
        }
        check_link(r);
        // A device that answers with fewer values than asked is still an
        // answer: the table shows what came and leaves the rest without a
        // value, rather than faulting the link.
        if (!r.is_ok_or_short()) {
            Q_EMIT comm_error(SL("Read failed: %1").arg(r.describe()), comm_failure_kind(r));
            return;
        }
        const int n = std::max(0, s.length);
        if (s.func_code == 1 || s.func_code == 2) {
            for (qsizetype i = 0; i < r.bits.size() && i < n; ++i)
                values.append(bool(r.bits[i]));
        } else {
            for (qsizetype i = 0; i < r.registers.size() && i < n; ++i)
                values.append(int(r.registers[i] & 0xFFFF));
        }
        elapsed = clock.nsecsElapsed() / 1e6;
    } catch (const std::exception &e) {
        Q_EMIT comm_error(SL("Read error: %1").arg(QString::fromUtf8(e.what())), CommFailureKind::LinkEnded);
        return;
    }
    Q_EMIT data_ready(values);
    Q_EMIT timing_ready(elapsed);
}

bool TestStationWorker::begin_write(Settings *s)
{
    *s = settings();
    _op_session = s->session;
    if (_stop.load() || !s->client) {
        Q_EMIT request_refused(true);
        return false;
    }
    if (_busy.load()) {
        // Nothing went out: the link has nothing to answer for.
        Q_EMIT write_not_sent(busy_text());
        return false;
    }
    return true;
}

bool TestStationWorker::run_write(const Settings &s, const std::function<ModbusResult(const Settings &)> &send,
                                  const QString &what, double *elapsed)
{
    _busy.store(true);
    BusyGuard busy{_busy};
    try {
        std::unique_lock<std::mutex> lock(_lock);
        QElapsedTimer clock;
        clock.start();
        const ModbusResult r = send(s);
        const QString doing = SL("writing %1").arg(what);
        if (r.kind == ModbusResultKind::InvalidRequest) {
            // Not sent: the client turned it down (a range the protocol
            // cannot carry), or held it back at the loss. Nothing went out,
            // so the station counts no fault of its own for it.
            Q_EMIT write_not_sent(write_failure_text(doing, r));
            return false;
        }
        if (r.is_error()) {
            // In the words of the write's one judgement: refused, may have
            // been taken (no answer, one that is not valid, or a link that
            // ended after the frame went out), or not sent (a link that
            // failed before it went out). The kind goes with it as that
            // judgement reads it, so the panel keeps the typed value where
            // the module may hold it.
            Q_EMIT comm_error(write_failure_text(doing, r), write_outcome_kind(r),
                              FailedRequest::Write);
            return false;
        }
        *elapsed = clock.nsecsElapsed() / 1e6;
    } catch (const std::exception &e) {
        Q_EMIT comm_error(SL("Writing %1 failed: %2").arg(what, QString::fromUtf8(e.what())), CommFailureKind::LinkEnded,
                          FailedRequest::Write);
        return false;
    }
    return true;
}

void TestStationWorker::write_single_register(int address, int value)
{
    Settings s;
    if (!begin_write(&s))
        return;
    const QString what = SL("register %1").arg(address);
    // One register holds 0..65535; anything else is refused, never cut.
    if (value < 0 || value > 0xFFFF) {
        Q_EMIT write_not_sent(not_sent_text(what, SL("value %1 does not fit one register").arg(value)));
        return;
    }
    double elapsed = 0.0;
    const bool ok = run_write(s, [&](const Settings &st) {
        return st.client->write_register(_to_client_addr(address), static_cast<quint16>(value), st.unit_id);
    }, what, &elapsed);
    if (!ok)
        return;
    Q_EMIT write_success(SL("Register %1 set to %2 (%3 ms)").arg(address).arg(value).arg(ms_text(elapsed)));
    Q_EMIT timing_ready(elapsed);
}

void TestStationWorker::write_multiple_registers(int address, const QVariantList &values)
{
    Settings s;
    if (!begin_write(&s))
        return;
    const QString what = SL("registers from %1").arg(address);
    if (values.isEmpty()) {
        Q_EMIT write_not_sent(not_sent_text(what, SL("nothing to write")));
        return;
    }
    QVector<quint16> words;
    words.reserve(values.size());
    for (const QVariant &v : values) {
        bool is_int = false;
        const qlonglong x = v.toLongLong(&is_int);
        // A word is 0..65535, or its signed reading -32768..-1; nothing is cut to fit.
        if (!is_int || x < -32768 || x > 0xFFFF) {
            Q_EMIT write_not_sent(not_sent_text(what, SL("\"%1\" does not fit one register").arg(v.toString())));
            return;
        }
        words.append(static_cast<quint16>(x & 0xFFFF));
    }
    double elapsed = 0.0;
    const bool ok = run_write(s, [&](const Settings &st) {
        return st.client->write_registers(_to_client_addr(address), words, st.unit_id);
    }, what, &elapsed);
    if (!ok)
        return;
    const int last = address + static_cast<int>(values.size()) - 1;
    Q_EMIT write_success(SL("Registers %1-%2 written (%3 ms)").arg(address).arg(last).arg(ms_text(elapsed)));
    Q_EMIT timing_ready(elapsed);
}

void TestStationWorker::write_single_coil(int address, bool state)
{
    Settings s;
    if (!begin_write(&s))
        return;
    double elapsed = 0.0;
    const bool ok = run_write(s, [&](const Settings &st) {
        return st.client->write_coil(_to_client_addr(address), state, st.unit_id);
    }, SL("coil %1").arg(address), &elapsed);
    if (!ok)
        return;
    const QString state_text = state ? test_station::on_text() : test_station::off_text();
    Q_EMIT write_success(SL("Coil %1 set %2 (%3 ms)").arg(address).arg(state_text, ms_text(elapsed)));
    Q_EMIT timing_ready(elapsed);
}

void TestStationWorker::write_multiple_coils(int address, const QVariantList &values)
{
    Settings s;
    if (!begin_write(&s))
        return;
    if (values.isEmpty()) {
        Q_EMIT write_not_sent(not_sent_text(SL("coils from %1").arg(address), SL("nothing to write")));
        return;
    }
    QVector<bool> coils;
    coils.reserve(values.size());
    for (const QVariant &v : values) {
        // true for every element that is true or non-zero
        bool is_number = false;
        const double x = v.toDouble(&is_number);
        coils.append(is_number ? x != 0.0 : v.toBool());
    }
    double elapsed = 0.0;
    const bool ok = run_write(s, [&](const Settings &st) {
        return st.client->write_coils(_to_client_addr(address), coils, st.unit_id);
    }, SL("coils from %1").arg(address), &elapsed);
    if (!ok)
        return;
    const int last = address + static_cast<int>(coils.size()) - 1;
    const QString state_text = coils.first() ? test_station::on_text() : test_station::off_text();
    Q_EMIT write_success(
        SL("Coils %1-%2 set %3 (%4 ms)").arg(address).arg(last).arg(state_text, ms_text(elapsed)));
    Q_EMIT timing_ready(elapsed);
}

} // namespace orlune
