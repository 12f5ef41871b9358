#include "panels/sensor/panel_qor_vek1_worker.h"

#include "core/scramble.h"
#include "core/register_refs.h"
#include "panels/common/panel_helpers.h"

#include <QThread>

#include <cmath>
#include <cstring>

namespace orlune {

namespace qor_vek1 {

std::pair<int, RegisterKind> reference_to_address(int reference)
{
    if (reference >= DISCRETE_REF_BASE && reference < 20000)
        return {reference - DISCRETE_REF_BASE, RegisterKind::DiscreteInput};
    if (reference >= INPUT_REG_REF_BASE && reference < 40000)
        return {reference - INPUT_REG_REF_BASE, RegisterKind::InputRegister};
    if (reference >= HOLDING_REF_BASE && reference < 50000)
        return {reference - HOLDING_REF_BASE, RegisterKind::HoldingRegister};
    return {0, RegisterKind::HoldingRegister};
}

int channel_count(int sensor_type)
{
    if (sensor_type == 2)
        return 3;
    if (sensor_type == 3)
        return 1;
    return 4;
}

std::pair<double, double> float_range(int sensor_type, int channel)
{
    struct Range {
        int type, channel;
        double min, max;
    };
    static constexpr Range ranges[] = {
        {0, 0, -50.0, 150.0}, {1, 0, -40.0, 85.0}, {1, 1, 0.0, 100.0},   {2, 0, -40.0, 85.0},
        {2, 1, 0.0, 100.0},   {2, 2, 300.0, 1100.0}, {3, 0, 0.0, 100.0},
    };
    for (const Range &r : ranges)
        if (r.type == sensor_type && r.channel == channel)
            return {r.min, r.max};
    return {-50.0, 150.0};
}

} // namespace qor_vek1

using namespace qor_vek1;

namespace {

float float_of_bits(quint32 bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

quint16 byte_swapped(quint16 w) { return static_cast<quint16>((w >> 8) | (w << 8)); }

// The words packed high byte first, then read as a float either high byte
// first (plain: the first word is the upper half) or low byte first (each
// word's bytes swapped and the second word the upper half).
float plain_layout(quint16 first, quint16 second)
{
    return float_of_bits((quint32(first) << 16) | second);
}
float swapped_layout(quint16 first, quint16 second)
{
    return float_of_bits((quint32(byte_swapped(second)) << 16) | byte_swapped(first));
}

} // namespace

QorVek1Worker::QorVek1Worker(QObject *parent) : PanelWorkerBase(parent)
{
    LinkRules rules;
    rules.report_every_failure = true;     // the panel reports every failure to the host
    rules.writes_feed_link_state = false;  // the sensor-type write reports on its own
    set_link_rules(rules);
}

QString QorVek1Worker::comm_failure_text()
{
    return SL("The sensor module does not answer.");
}

std::optional<double> QorVek1Worker::_decode_float(int r1, int r2, int sensor_type, int channel)
{
    if (r1 < 0 || r1 > 0xFFFF || r2 < 0 || r2 > 0xFFFF)
        return std::nullopt;
    const auto [min, max] = float_range(sensor_type, channel);
    const quint16 a = static_cast<quint16>(r1);
    const quint16 b = static_cast<quint16>(r2);
    const float tries[] = {plain_layout(b, a), swapped_layout(a, b), swapped_layout(b, a), plain_layout(a, b)};
    for (float f : tries) {
        const double v = f;
        if (!(v >= min && v <= max))  // NaN never fits
            continue;
        const double rounded = std::nearbyint(v * 10000.0) / 10000.0;
        // A word arrangement that is not the module's turns a value into a
        // tiny nonzero float (one word's bytes in the exponent) that would
        // fit nearly every range and show as 0. Only a true zero reads as 0;
        // otherwise the next arrangement is tried.
        if (rounded == 0.0 && v != 0.0)
            continue;
        return rounded + 0.0;  // no -0
    }
    return std::nullopt;
}

bool QorVek1Worker::poll_step(int)
{
    if (_busy.exchange(true))
        return false;
    struct ClearBusy {
        std::atomic_bool &busy;
        ~ClearBusy() { busy.store(false); }
    } clear{_busy};

    const ModbusClientPtr bus = client();
    if (!bus)
        return false;
    const int unit = unit_id();
    // A module that answers with an exception reply or with an answer that
    // cannot be used is there: it refuses the read, or answers it wrongly,
    // which no "does not answer" may hide.
    auto failed = [this](const ModbusResult &r, const QString &what) {
        const CommFailureKind kind = comm_failure_kind(r);
        if (module_answered(kind))
            report_read_failure(r, what);
        else
            report_comm_failure(r.is_link_failure() ? r.describe() : comm_failure_text(), kind);
        return false;
    };
    // The step ends at a status read the module did not answer (no answer
    // in time, a lost link): its silence is judged (the loss told, the
    // link's door closed) before anything else goes out. An answer that
    // refuses or cannot be used is the module's, and the cycle goes on. The
    // sensor type takes no part in the cycle's outcome: unanswered, the
    // cycle goes on with the type already known in this attachment (type 0
    // where none is), as after a refusal, unless the link itself is gone;
    // its value read then queues for the link's turn like any request.
    const auto unanswered = [](const ModbusResult &r) { return r.is_timeout() || r.is_link_failure(); };

    const ModbusResult status =
        bus->read_discrete_inputs(_get_offset(REG_DISCRETE_STATUS).first, STATUS_INPUTS, unit);
    if (stopped())
        return false;
    if (unanswered(status))
        return failed(status, SL("the sensor status inputs"));
    QThread::msleep(15);
    // The type read decides how the values are read and decoded: one
    // record with them. A type Write pressed now goes before it or after
    // the values, never between the type and the values it decides.
    std::optional<Record> type_and_values;
    type_and_values.emplace(*this);
    const ModbusResult type_read = bus->read_holding_registers(_get_offset(REG_CONFIG_TYPE).first, 1, unit);
    if (stopped())
        return false;
    if (type_read.is_link_failure())
        return failed(type_read, sensor_type_what());
    QThread::msleep(15);
    const int sensor_type = sensor_type_of(type_read);

    const bool floats = _use_float.load();
    const int channels = channel_count(sensor_type);
    const auto [address, kind] = _get_offset(floats ? REG_DATA_FLOAT_BASE : REG_DATA_INT_BASE);
    const int count = floats ? 2 * channels : channels;
    const ModbusResult values = kind == RegisterKind::InputRegister
                                    ? bus->read_input_registers(address, count, unit)
                                    : bus->read_holding_registers(address, count, unit);
    type_and_values.reset();
    if (stopped())
        return false;
    // Answers with fewer bits or registers than asked are the module's own:
    // a channel without its status bit counts as clear, one without its
    // registers has no value.
    if (!status.is_ok_or_short())
        return failed(status, SL("the sensor status inputs"));
    if (!values.is_ok_or_short())
        return failed(values, SL("the sensor values"));

    SensorSample sample;
    sample.sensor_type = sensor_type;
    sample.type_known = _known_type.has_value();
    for (int i = 0; i < channels; ++i)
        sample.inputs.append(i < status.bits.size() && status.bits[i]);
    const auto &regs = values.registers;
    for (int i = 0; i < channels; ++i) {
        std::optional<double> v;
        if (floats) {
            if (2 * i + 1 < regs.size())
                v = _decode_float(regs[2 * i], regs[2 * i + 1], sensor_type, i);
        } else if (i < regs.size() && !sample.inputs[i]) {
            // A set status bit marks the channel's integer as no measurement.
            v = static_cast<qint16>(regs[i]);
        }
        sample.values.append(v);
    }
    Q_EMIT config_read(sensor_type);
    Q_EMIT data_ready(sample);
    report_comm_success();
    return true;
}

QString QorVek1Worker::sensor_type_what()
{
    return SL("the sensor type (HR %1)").arg(REG_CONFIG_TYPE);
}

void QorVek1Worker::remember_type(int sensor_type)
{
    _known_type = sensor_type;
    _known_type_attachment = attachment();
}

int QorVek1Worker::sensor_type_of(const ModbusResult &type_read)
{
    if (_known_type_attachment != attachment())
        _known_type.reset();  // another module, or the same one afresh
    if (type_read.is_ok() && !type_read.registers.isEmpty()) {
        type_answered();
        remember_type(type_read.registers[0]);
        return type_read.registers[0];
    }
    name_type_refusal(type_read);
    return _known_type.value_or(0);
}

void QorVek1Worker::type_answered()
{
    // Should the module turn the read down again, it is named again.
    _type_refusal_text.clear();
    block_answered(READ_SENSOR_TYPE);
}

void QorVek1Worker::name_type_refusal(const ModbusResult &type_read)
{
    // An answer without the type (a refusal, a short answer, one that is
    // not valid: of another function, one word too many, of another
    // transaction) is the read's outcome, told where the type is asked; a
    // silence is the poll's.
    if (type_read.is_ok() || !type_read.is_answer() || type_read.held_back)
        return;
    // Read every poll: named once, not at every cycle; a refusal of another
    // kind (a short answer after an exception reply) is named in its turn.
    const QString text = is_refusal(type_read) ? refusal_text(type_read, sensor_type_what())
                                               : read_failure_text(type_read, sensor_type_what());
    // An answer that is not valid is one kind of outcome whatever its
    // detail (a foreign transaction's number changes with every read).
    const QString heard = is_refusal(type_read) ? text : SL("invalid");
    if (_type_refusal_named == attachment() && _type_refusal_text == heard)
        return;
    _type_refusal_named = attachment();
    _type_refusal_text = heard;
    Q_EMIT read_refused(READ_SENSOR_TYPE, text, comm_failure_kind(type_read), sensor_type_what());
}

namespace {

// The type write as its failure names it: "The module did not answer
// writing sensor type 2, so it may have taken it."
QString writing_type(int sensor_type) { return SL("writing sensor type %1").arg(sensor_type); }

} // namespace

void QorVek1Worker::write_sensor_type(int sensor_type)
{
    const ModbusClientPtr bus = client();
    if (!bus)
        return;
    // Only the types the module knows are ever written.
    if (sensor_type < SENSOR_TYPE_MIN || sensor_type > SENSOR_TYPE_MAX) {
        report_write(OP_SENSOR_TYPE, false,
                     SL("Sensor type %1 is not one of the types %2 to %3; nothing was written.")
                         .arg(sensor_type)
                         .arg(SENSOR_TYPE_MIN)
                         .arg(SENSOR_TYPE_MAX));
        return;
    }
    const int address = _get_offset(REG_CONFIG_TYPE).first;
    const int unit = unit_id();
    const ModbusResult w = bus->write_register(address, static_cast<quint16>(sensor_type), unit);
    // What went out of it titles its box.
    note_write_result(w);
    // The words are the write's one judgement's: refused, may have been
    // taken (no answer, one that is not valid, a link that ended after the
    // frame went out: the read that follows shows which type the module
    // holds), or not sent (held back at the loss, a link that failed
    // before it went out).
    if (w.is_link_failure()) {
        // The link is gone: the panel goes offline at once, and the write's
        // outcome is told in its own box as every other one is, so it
        // stands after the link's line has moved on to the reconnect.
        const QString text = write_failure_text(writing_type(sensor_type), w);
        report_comm_failure(text, CommFailureKind::LinkEnded, FailedRequest::Write);
        report_write(OP_SENSOR_TYPE, false, text);
        return;
    }
    // A type the module took is its type until a read says otherwise: the
    // cycles go on with it when the module then refuses the type's read.
    if (w.is_ok())
        remember_type(sensor_type);
    else
        report_write(OP_SENSOR_TYPE, false, write_failure_text(writing_type(sensor_type), w));
    QThread::msleep(100);
    const ModbusResult r = bus->read_holding_registers(address, 1, unit);
    if (r.is_link_failure()) {
        // The write itself was answered: the loss met its read-back.
        const QString text =
            w.is_ok() ? SL("The module took sensor type %1; reading it back failed: %2").arg(sensor_type).arg(r.describe())
                      : SL("Reading back the sensor type failed: %1").arg(r.describe());
        report_comm_failure(text, CommFailureKind::LinkEnded, FailedRequest::Write);
        return;
    }
    if (r.is_ok() && !r.registers.isEmpty()) {
        type_answered();
        remember_type(r.registers[0]);
        Q_EMIT config_read(r.registers[0]);
        return;
    }
    name_type_refusal(r);
    if (w.is_ok())
        Q_EMIT config_read(sensor_type);
}

} // namespace orlune
