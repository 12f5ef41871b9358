#include "panels/meter/panel_dlms_worker.h"

#include "core/count_text.h"
#include "core/scramble.h"
#include "modbus/send_condition.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

namespace orlune {

using namespace dlms;

namespace {

QVector<quint16> as_words(const QVector<int> &values)
{
    QVector<quint16> out;
    out.reserve(values.size());
    for (int v : values)
        out.append(static_cast<quint16>(v & 0xFFFF));
    return out;
}

// Date-time text of a billing time stamp (seconds since 1970, UTC).
QString billing_time_text(qint64 raw, int scale)
{
    if (raw == 0)
        return SL("0");
    const std::optional<qint64> seconds = dlms::time_stamp_seconds(raw, scale);
    if (!seconds)
        return QString::number(raw);
    if (*seconds == 0)
        return SL("0");
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC);
    if (!dt.isValid())
        return QString::number(raw);
    return dt.toString(SL("yyyy-MM-dd HH:mm:ss")) + SL(" UTC");
}

} // namespace

// ================================================================= shared by both gateway generations

QString GatewayWorkerBase::ident_block_failed() { return SL("Identification registers could not be read"); }
QString GatewayWorkerBase::energy_block_failed() { return SL("Energy registers could not be read"); }
QString GatewayWorkerBase::demand_block_failed() { return SL("Maximum demand registers could not be read"); }
QString GatewayWorkerBase::instant_block_failed() { return SL("Instantaneous value registers could not be read"); }
QString GatewayWorkerBase::empty_text_placeholder() { return SL("unknown"); }

QString GatewayWorkerBase::short_answer_text(int ref, int got, int needed)
{
    return SL("Registers from %1: the gateway answered %2 of %3 registers").arg(ref).arg(got).arg(needed);
}

void GatewayWorkerBase::reset()
{
    _busy.store(false);
    // Configuring again with what the worker holds clears its stop flag.
    configure(client(), unit_id(), session());
}

bool GatewayWorkerBase::poll_step(int)
{
    if (_busy.exchange(true))
        return false;
    QString failure;
    _cycle_failure = CommFailureKind::Silence;
    const bool ok = _run_cycle(&failure);
    if (!ok)
        Q_EMIT error(failure, _cycle_failure);
    _busy.store(false);
    return ok;
}

dlms::RequestWitness GatewayWorkerBase::cycle_witness()
{
    return [this](const ModbusResult &r, int, int) {
        if (!r.is_ok_or_short())
            _cycle_failure = comm_failure_kind(r);
    };
}

std::optional<GatewayWorkerBase::IdentTexts> GatewayWorkerBase::_read_ident(int count, QString *failure)
{
    // Serial number in words 0-7, version text in word 8.
    constexpr int used = 9;
    QString link_error;
    const auto ident = read_input_block(*client(), REF_IDENT, count, unit_id(), &link_error, cycle_witness());
    if (!ident) {
        *failure = link_error.isEmpty() ? ident_block_failed() : link_error;
        return std::nullopt;
    }
    if (ident->size() < used) {
        cycle_answer_unusable();
        *failure = short_answer_text(REF_IDENT, static_cast<int>(ident->size()), used);
        return std::nullopt;
    }
    auto or_placeholder = [](const QString &t) { return t.isEmpty() ? empty_text_placeholder() : t; };
    // Shown texts end at their first NUL; bytes after it are padding.
    return IdentTexts{or_placeholder(decode_ascii_registers(ident->mid(0, 8), true)),
                      or_placeholder(decode_ascii_registers(ident->mid(8, 1), true))};
}

// ================================================================= hardware 3

QString DlmsBaseWorker::date_text(int year, int month, int day)
{
    return dlms::date_text(year, month, day);
}

bool DlmsBaseWorker::_run_cycle(QString *failure)
{
    const std::optional<SectionMap> sections = read_cycle(failure);
    if (sections)
        Q_EMIT data_ready(*sections);
    return sections.has_value();
}

namespace {

// The words of a block that its rows read: each 32-bit value takes its own
// word and the next (a scaler block holds scaler and unit code there).
int words_read_by(const QVector<int> &offsets, int at_least)
{
    int needed = at_least;
    for (const int k : offsets)
        needed = std::max(needed, k + 2);
    return needed;
}

} // namespace

bool DlmsBaseWorker::read_values(const ValueBlock &block, const QString &failure_text, int other_words_used,
                                 QVector<quint16> *values, QVector<quint16> *scalers, QString *failure)
{
    ModbusClient &bus = *client();
    QString link_error;
    // A detach stops the cycle between requests (its results are dropped).
    if (stopped()) {
        *failure = failure_text;
        return false;
    }
    const auto v = read_input_block(bus, block.ref, block.count, unit_id(), &link_error, cycle_witness());
    if (!v) {
        *failure = link_error.isEmpty() ? failure_text : link_error;
        return false;
    }
    // A block shorter than the words its rows read: the decoding fails, with
    // what came and what was needed. Words asked for but never read may be
    // missing.
    const int values_needed = words_read_by(block.offsets, other_words_used);
    if (v->size() < values_needed) {
        cycle_answer_unusable();
        *failure = short_answer_text(block.ref, static_cast<int>(v->size()), values_needed);
        return false;
    }
    if (stopped()) {
        *failure = failure_text;
        return false;
    }
    const int n = block.scaler_count;
    // Gateways that never answer a scaler block are common, and the cycle
    // goes on with the defaults past its silence: the values answered
    // around it are what tells whether the link is good.
    const auto s = [&] {
        const PassedOverSilence passed_over;
        return read_input_block(bus, block.ref + SCALER_BLOCK_OFFSET, n, unit_id(), &link_error, cycle_witness());
    }();
    if (!link_error.isEmpty()) {
        *failure = link_error;
        return false;
    }
    // A refused scaler block, or one answered without a single register,
    // gives way to the model's defaults; one too short for the scalers and
    // unit codes its rows read fails the decoding.
    const bool no_scalers = !s || s->isEmpty();
    const int scalers_needed = words_read_by(block.offsets, 0);
    if (!no_scalers && s->size() < scalers_needed) {
        cycle_answer_unusable();
        *failure = short_answer_text(block.ref + SCALER_BLOCK_OFFSET, static_cast<int>(s->size()), scalers_needed);
        return false;
    }
    *values = *v;
    *scalers = no_scalers ? as_words(block.defaults) : *s;
    return true;
}

std::optional<SectionMap> DlmsBaseWorker::read_cycle(QString *failure)
{
    const ModelLayout &m = layout();
    if (!client())
        return std::nullopt;
    SectionMap result;

    const auto ident = _read_ident(m.ident_count, failure);
    if (!ident)
        return std::nullopt;
    auto text_row = [](const QString &name, const QString &text) {
        return SectionRow{name, text, SL("-"), SL("-"), text};
    };
    result.append({SECTION_IDENT(),
                   {text_row(SL("Serial number"), ident->serial), text_row(SL("Gateway version"), ident->version)}});

    // Rows of one block: scaler at the value's offset, unit code after it.
    auto value_rows = [&](const ValueBlock &block, const QVector<quint16> &values, const QVector<quint16> &scalers,
                          SectionRows *rows) {
        for (int i = 0; i < block.offsets.size(); ++i) {
            const int k = block.offsets[i];
            const int scale = dlms::u16_to_s16(scalers[k]);
            const int unit = scalers[k + 1];
            const qint32 raw = to_signed_int32(values[k], values[k + 1]);
            const auto shown = scaled_text(raw, scale);
            if (!shown) {
                cycle_answer_unusable();
                *failure = SL("%1: the value %2 with scaler %3 cannot be formatted")
                               .arg(block.labels[i]).arg(raw).arg(scale);
                return false;
            }
            rows->append(SectionRow{block.labels[i], raw, scale, unit, *shown});
        }
        return true;
    };

    QVector<quint16> values, scalers;
    SectionRows energy;
    if (!read_values(m.energy, energy_block_failed(), 0, &values, &scalers, failure) ||
        !value_rows(m.energy, values, scalers, &energy))
        return std::nullopt;
    result.append({SECTION_ENERGY(), energy});

    SectionRows demand;
    const int dates_end = std::max(m.active_date_offset, m.apparent_date_offset) + 3;
    if (!read_values(m.demand, demand_block_failed(), dates_end, &values, &scalers, failure) ||
        !value_rows(m.demand, values, scalers, &demand))
        return std::nullopt;
    const int a = m.active_date_offset;
    const int p = m.apparent_date_offset;
    demand.append(text_row(SL("Active maximum demand time"), date_text(values[a], values[a + 1], values[a + 2])));
    demand.append(text_row(SL("Apparent maximum demand time"), date_text(values[p], values[p + 1], values[p + 2])));
    result.append({SECTION_DEMAND(), demand});

    SectionRows instant;
    if (!read_values(m.instant, instant_block_failed(), 0, &values, &scalers, failure) ||
        !value_rows(m.instant, values, scalers, &instant))
        return std::nullopt;
    result.append({SECTION_INSTANT(), instant});
    return result;
}

// ---------------------------------------------------------------- billing

namespace {

// What one request of a billing read asks for, as the billing texts name it.
QString ir_range_text(int ref, int count)
{
    return count > 1 ? SL("IR %1-%2").arg(ref).arg(ref + count - 1) : SL("IR %1").arg(ref);
}

} // namespace

void DlmsBaseWorker::read_billing(int silences_to_loss)
{
    const ModbusClientPtr bus = client();
    if (!bus) {
        Q_EMIT billing_unanswered(ModbusResult::link_failure(SL("No client: the panel holds no link.")), QString());
        return;
    }
    if (_busy.exchange(true))
        return;

    // Every request the read sends is told to the panel as soon as its
    // result is in, so the panel hears it as it hears all its own requests
    // (its count of errors decides the loss). `last` keeps the latest one:
    // a block that came to nothing because its request went unanswered, or
    // met no link, leaves the wording to the panel, which knows what that
    // silence made of the link. The read stops there, and also at the
    // ready flag's silence when that one is the silence that loses the
    // link: nothing goes out after the loss.
    ModbusResult last = ModbusResult::ok();
    QString last_request;
    // The first request of the block being read that the gateway answered
    // without what was asked (a refusal, an answer that is not valid): the
    // failure names what the gateway did with it.
    ModbusResult turned_down = ModbusResult::ok();
    QString turned_down_request;
    const auto hear = [&](const ModbusResult &r, const QString &request) {
        last = r;
        last_request = request;
        if (!r.is_ok() && turned_down.is_ok()) {
            turned_down = r;
            turned_down_request = request;
        }
        Q_EMIT billing_request_heard(r, request);
    };
    const auto next_block = [&] { turned_down = ModbusResult::ok(); };
    // What the gateway did with the block's request, or `fallback` where
    // every request was answered in full.
    const auto block_failure = [&](const QString &fallback) {
        return turned_down.is_ok() ? fallback : read_failure_text(turned_down, turned_down_request);
    };
    const auto witness = [&hear](const QString &what) -> RequestWitness {
        return [&hear, what](const ModbusResult &r, int ref, int count) {
            hear(r, SL("%1 at %2").arg(what, ir_range_text(ref, count)));
        };
    };
    const auto unanswered = [&last] { return last.is_timeout() || last.is_link_failure(); };
    bool stopped_unanswered = false;

    QString failure;
    SectionRows records;
    [&] {
        BillingStatus status;
        // The ready flag is only shown: the read goes on whatever the
        // coil gives, unless its silence was the one that lost the link.
        const ModbusResult coil = bus->read_coils(BILLING_READY_COIL, 1, unit_id());
        hear(coil, SL("the billing ready flag at coil %1").arg(coil_ref(BILLING_READY_COIL)));
        if (coil.is_link_failure() || (coil.is_timeout() && silences_to_loss <= 1)) {
            stopped_unanswered = true;
            return;
        }
        if (coil.is_ok() && !coil.bits.isEmpty())
            status.ready = coil.bits.first() ? 1 : 0;

        next_block();
        const auto count = read_input_block(*bus, REF_BILLING_COUNT, 1, unit_id(), nullptr,
                                            witness(SL("the billing record count")));
        if (unanswered()) {
            stopped_unanswered = true;
            return;
        }
        if (!count) {
            // Refused, or answered with what cannot be used: the count
            // is not known, which is not the same as no records.
            status.message = SL("The number of billing records is not known. %1")
                                 .arg(block_failure(SL("The billing record count could not be read.")));
            status.error = true;
            Q_EMIT billing_status(status);
            return;
        }
        if (count->isEmpty()) {
            failure = block_failure(SL("The gateway answered the billing record count without a value."));
            return;
        }
        const int n = count->first();
        status.count = n;
        if (n == 0) {
            status.message = SL("No billing records.");
            Q_EMIT billing_status(status);
            return;
        }
        status.message = count_text(n, SL("%1 billing record announced"), SL("%1 billing records announced"));
        Q_EMIT billing_status(status);
        // A larger count would run the value area into the scaler area:
        // whatever the gateway then answers is not a billing record.
        if (n > BILLING_MAX_RECORDS) {
            failure = SL("The gateway announces %1 billing records, but its register map holds at most %2; "
                         "nothing was read.")
                          .arg(n)
                          .arg(BILLING_MAX_RECORDS);
            return;
        }
        next_block();
        const auto values = read_input_block_chunked(*bus, REF_BILLING_VALUES, 2 * n, unit_id(), BILLING_CHUNK,
                                                     nullptr, witness(SL("the billing values")));
        if (unanswered()) {
            stopped_unanswered = true;
            return;
        }
        if (!values || values->size() < 2 * n) {
            failure = block_failure(
                SL("Billing values up to register %1 could not be read.").arg(REF_BILLING_COUNT + 2 * n));
            return;
        }
        next_block();
        const auto scalers = read_input_block_chunked(*bus, REF_BILLING_SCALERS, 2 * n, unit_id(), BILLING_CHUNK,
                                                      nullptr, witness(SL("the billing scalers and units")));
        if (unanswered()) {
            stopped_unanswered = true;
            return;
        }
        if (!scalers || scalers->size() < 2 * n) {
            failure = block_failure(SL("Billing scalers and units up to register %1 could not be read.")
                                        .arg(REF_BILLING_SCALERS - 1 + 2 * n));
            return;
        }
        for (int i = 0; i < n; ++i) {
            const QString name = SL("IR %1-%2 (scaler %3, unit %4)")
                                     .arg(201 + 2 * i)
                                     .arg(202 + 2 * i)
                                     .arg(501 + 2 * i)
                                     .arg(502 + 2 * i);
            const qint32 raw = to_signed_int32((*values)[2 * i], (*values)[2 * i + 1]);
            const int scale = dlms::u16_to_s16((*scalers)[2 * i]);
            const int unit = (*scalers)[2 * i + 1];
            QString shown;
            if (unit == UNIT_SECOND)
                shown = billing_time_text(raw, scale);
            else
                shown = scaled_text(raw, scale).value_or(QString::number(raw));
            records.append(SectionRow{name, raw, scale, unit, shown});
        }
        Q_EMIT billing_data_ready(records);
    }();
    if (stopped_unanswered)
        Q_EMIT billing_unanswered(last, last_request);
    else if (!failure.isEmpty())
        Q_EMIT billing_error(failure);
    _busy.store(false);
}

// ---------------------------------------------------------------- the two models

const DlmsBaseWorker::ModelLayout &DlmsWorker::layout() const
{
    static const ModelLayout m = [] {
        ModelLayout l;
        l.ident_count = 9;
        l.energy = {REF_ENERGY, 8, {0, 4}, {SL("Active energy import"), SL("Apparent energy import")},
                    {-4, 0, -4, 0, -4, 0, -4, 0}, 8};
        l.demand = {REF_DEMAND, 10, {0, 2}, {SL("Active maximum demand"), SL("Apparent maximum demand")},
                    {-3, 0, -3, 0}, 4};
        l.active_date_offset = 4;
        l.apparent_date_offset = 7;
        l.instant = {REF_INSTANT, 14, {0, 2, 4, 6, 8, 10, 12},
                     {SL("Frequency"), SL("Power factor"), SL("Current"), SL("Voltage"), SL("Active power"),
                      SL("Apparent power"), SL("Neutral current")},
                     {-2, 0, -3, 0, -3, 0, -2, 0, -4, 0, -4, 0, -4, 0}, 14};
        return l;
    }();
    return m;
}

const DlmsBaseWorker::ModelLayout &DlmsKt410mWorker::layout() const
{
    static const ModelLayout m = [] {
        ModelLayout l;
        l.ident_count = 10;
        QVector<int> energy_defaults;
        for (int i = 0; i < 8; ++i)
            energy_defaults << -4 << 0;
        l.energy = {REF_ENERGY, 16, {0, 2, 4, 6, 8, 10, 12, 14},
                    {SL("Active energy import"), SL("Active energy export"), SL("Reactive energy import"),
                     SL("Reactive energy export"), SL("Apparent energy import"), SL("Apparent energy export"),
                     SL("Active energy import, tariff 1"), SL("Active energy import, tariff 2")},
                    energy_defaults, 16};
        l.demand = {REF_DEMAND, 14, {0, 2}, {SL("Active maximum demand"), SL("Apparent maximum demand")},
                    {-3, 0, -3, 0}, 4};
        l.active_date_offset = 8;
        l.apparent_date_offset = 11;
        QVector<int> offsets;
        for (int k = 0; k < 15; ++k)
            offsets << 2 * k;
        l.instant = {REF_INSTANT, 30, offsets,
                     {SL("Frequency"), SL("Power factor L1"), SL("Current L1"), SL("Voltage L1"), SL("Power factor L2"),
                      SL("Current L2"), SL("Voltage L2"), SL("Power factor L3"), SL("Current L3"), SL("Voltage L3"),
                      SL("Power factor total"), SL("Active power total"), SL("Reactive power total"),
                      SL("Apparent power total"), SL("Neutral current")},
                     {-2, 0, -3, 0, -3, 0, -2, 0, -3, 0, -3, 0, -2, 0, -3, 0, -3, 0, -2, 0, -3, 0,
                      -4, 0, -4, 0, -4, 0, -4, 0}, 30};
        return l;
    }();
    return m;
}

} // namespace orlune
