/*
 * Polls the gateway block by block and turns the register words into display rows, driven by a
 * table for each meter layout. A cycle starts in _run_cycle, which has read_cycle fetch the
 * identification and then the three blocks that layout() describes, each decoded by decode_block.
 * The sections collect in one reading that is emitted only when complete, so a failure at any step
 * drops what was read before it. The layout tables are built once and not changed afterwards.
 */
#include "panels/meter/panel_dlms_h2_worker.h"

#include "core/scramble.h"

namespace orlune {
namespace dlms_h2 {

using namespace dlms;

QString UNIT_ACTIVE_ENERGY() { return SL("kWh"); }
QString UNIT_APPARENT_ENERGY() { return SL("kVAh"); }
QString UNIT_REACTIVE_ENERGY() { return SL("kvarh"); }
QString UNIT_ACTIVE_POWER() { return SL("kW"); }
QString UNIT_APPARENT_POWER() { return SL("kVA"); }
QString UNIT_REACTIVE_POWER() { return SL("kvar"); }
QString UNIT_FREQUENCY() { return SL("Hz"); }

// Word positions in the rows count from 0 at the start of the block. The length check protects the
// indexing below only while the table keeps each row inside count: a value needs word + 1 below
// it, a date year_word + 2. Surplus words are ignored.
std::optional<GatewayRows> DlmsH2WorkerBase::decode_block(const Block &block, const QVector<quint16> &words,
                                                          QString *failure)
{
    if (words.size() < block.count) {
        *failure = short_answer_text(block.ref, static_cast<int>(words.size()), block.count);
        return std::nullopt;
    }
    GatewayRows rows;
    for (const ValueRow &v : block.values) {
        const qint32 raw = to_signed_int32(words[v.word], words[v.word + 1]);
        // A double holds any 32-bit integer exactly, so the scaling starts from the precise raw
        // value. A raw 15000 at scale 0.0001 gives 1.5, shown as 1.500 with 4 decimals and a
        // minimum of 3.
        const double value = static_cast<double>(raw) * v.scale;
        rows.append({v.label, format_scaled(value, v.decimals, v.min_decimals), v.unit});
    }
    for (const DateRow &d : block.dates)
        rows.append({d.label, date_text(words[d.year_word], words[d.year_word + 1], words[d.year_word + 2]),
                     SL("-")});
    return rows;
}

std::optional<GatewayReading> DlmsH2WorkerBase::read_cycle(QString *failure)
{
    // Without a client nothing is sent, and the failure text stays as the caller passed it.
    const ModbusClientPtr bus = client();
    if (!bus)
        return std::nullopt;
    const MeterLayout &m = layout();
    GatewayReading reading;

    const auto ident = _read_ident(IDENT_COUNT, failure);
    // A failed identification ends the cycle before any measured block is requested.
    if (!ident)
        return std::nullopt;
    reading.append({SECTION_IDENT(),
                    {{SL("Serial number"), ident->serial, SL("-")}, {SL("Gateway version"), ident->version, SL("-")}}});

    // This array and keys below are matched by index, so both must keep the same order, which is
    // also the order of the sections in the reading.
    const std::pair<const Block *, QString> blocks[] = {
        {&m.energy, energy_block_failed()},
        {&m.demand, demand_block_failed()},
        {&m.instant, instant_block_failed()},
    };
    const QString keys[] = {SECTION_ENERGY(), SECTION_DEMAND(), SECTION_INSTANT()};
    QString link_error;
    for (int i = 0; i < 3; ++i) {
        // A detach stops the cycle between requests (its results are dropped).
        if (stopped()) {
            *failure = blocks[i].second;
            return std::nullopt;
        }
        const Block &block = *blocks[i].first;
        const auto words = read_input_block(*bus, block.ref, block.count, unit_id(), &link_error, cycle_witness());
        // The text reported by the read wins; the block's own text only stands in when the read
        // left none.
        if (!words) {
            *failure = link_error.isEmpty() ? blocks[i].second : link_error;
            return std::nullopt;
        }
        const auto rows = decode_block(block, *words, failure);
        if (!rows) {
            // Too few words for the block's rows: the gateway answered.
            cycle_answer_unusable();
            return std::nullopt;
        }
        reading.append({keys[i], *rows});
    }
    return reading;
}

bool DlmsH2WorkerBase::_run_cycle(QString *failure)
{
    const std::optional<GatewayReading> reading = read_cycle(failure);
    // The return value tells the caller whether the cycle succeeded, so a failed one emits no data
    // here and leaves its text in failure.
    if (reading)
        Q_EMIT data_ready(*reading);
    return reading.has_value();
}

// ---------------------------------------------------------------- the two layouts

namespace {

// Serves power and demand rows as well as energy, as they share the scale and the digits. A raw
// 23456 reads 2.3456.
ValueRow energy_row(const QString &label, int word, const QString &unit)
{
    return {label, word, 0.0001, 4, 3, unit};
}
// With no minimum given, trailing zeros stay: a raw 5000 reads 50.00. The three row builders below
// do the same.
ValueRow frequency_row(int word) { return {SL("Frequency"), word, 0.01, 2, std::nullopt, UNIT_FREQUENCY()}; }
ValueRow pf_row(const QString &label, int word) { return {label, word, 0.001, 3, std::nullopt, SL("-")}; }
ValueRow current_row(const QString &label, int word) { return {label, word, 0.001, 3, std::nullopt, SL("A")}; }
ValueRow voltage_row(const QString &label, int word) { return {label, word, 0.01, 2, std::nullopt, SL("V")}; }

} // namespace

const MeterLayout &DlmsWorker::layout() const
{
    // Built on the first call and shared by all workers of this class; C++ makes that
    // initialisation thread-safe, and the returned reference stays valid after the worker is gone.
    static const MeterLayout m = [] {
        MeterLayout l;
        l.energy = {REF_ENERGY, 4,
                    {energy_row(SL("Active energy"), 0, UNIT_ACTIVE_ENERGY()),
                     energy_row(SL("Apparent energy"), 2, UNIT_APPARENT_ENERGY())},
                    {}};
        // The count must cover the last row: the values take words 0 to 3, the dates 4 to 6 and 7
        // to 9, which makes 10.
        l.demand = {REF_DEMAND, 10,
                    {energy_row(SL("Active maximum demand"), 0, UNIT_ACTIVE_POWER()),
                     energy_row(SL("Apparent maximum demand"), 2, UNIT_APPARENT_POWER())},
                    {{SL("Active maximum demand date"), 4}, {SL("Apparent maximum demand date"), 7}}};
        l.instant = {REF_INSTANT, 12,
                     {frequency_row(0), pf_row(SL("Power factor"), 2), current_row(SL("Current"), 4),
                      voltage_row(SL("Voltage"), 6), energy_row(SL("Active power"), 8, UNIT_ACTIVE_POWER()),
                      energy_row(SL("Apparent power"), 10, UNIT_APPARENT_POWER())},
                     {}};
        return l;
    }();
    return m;
}

const MeterLayout &DlmsKt410mWorker::layout() const
{
    static const MeterLayout m = [] {
        MeterLayout l;
        // Eight values of two words each make 16. Labels must differ within a section, because the
        // panel finds its rows by name and two equal ones would share a row.
        l.energy = {REF_ENERGY, 16,
                    {energy_row(SL("Active energy import"), 0, UNIT_ACTIVE_ENERGY()),
                     energy_row(SL("Active energy export"), 2, UNIT_ACTIVE_ENERGY()),
                     energy_row(SL("Apparent energy import"), 4, UNIT_APPARENT_ENERGY()),
                     energy_row(SL("Apparent energy export"), 6, UNIT_APPARENT_ENERGY()),
                     energy_row(SL("Reactive energy 1"), 8, UNIT_REACTIVE_ENERGY()),
                     energy_row(SL("Reactive energy 2"), 10, UNIT_REACTIVE_ENERGY()),
                     energy_row(SL("Reactive energy 3"), 12, UNIT_REACTIVE_ENERGY()),
                     energy_row(SL("Reactive energy 4"), 14, UNIT_REACTIVE_ENERGY())},
                    {}};
        // Words 4-7 of the demand block carry nothing this panel shows.
        l.demand = {REF_DEMAND, 14,
                    {energy_row(SL("Active maximum demand"), 0, UNIT_ACTIVE_POWER()),
                     energy_row(SL("Apparent maximum demand"), 2, UNIT_APPARENT_POWER())},
                    {{SL("Date of active maximum demand"), 8}, {SL("Date of apparent maximum demand"), 11}}};
        // Each phase takes six words, for power factor, current and voltage, starting at 2, 8 and
        // 14. The totals follow from word 20, and the last value ends at word 27, hence 28.
        l.instant = {REF_INSTANT, 28,
                     {frequency_row(0), pf_row(SL("Power factor L1"), 2), current_row(SL("Current L1"), 4),
                      voltage_row(SL("Voltage L1"), 6), pf_row(SL("Power factor L2"), 8),
                      current_row(SL("Current L2"), 10), voltage_row(SL("Voltage L2"), 12),
                      pf_row(SL("Power factor L3"), 14), current_row(SL("Current L3"), 16),
                      voltage_row(SL("Voltage L3"), 18), pf_row(SL("Power factor total"), 20),
                      energy_row(SL("Active power"), 22, UNIT_ACTIVE_POWER()),
                      energy_row(SL("Reactive power"), 24, UNIT_REACTIVE_POWER()),
                      energy_row(SL("Apparent power"), 26, UNIT_APPARENT_POWER())},
                     {}};
        return l;
    }();
    return m;
}

} // namespace dlms_h2
} // namespace orlune
