#pragma once
// Bus worker of the 300 mA output module: the common analog-input worker
// over the module's two inputs, with the output's read-back in the value
// step and the output's set-point write.
//
// Poll cycle (two steps): DI 620 x 2 (sensor open) and DI 600 x 2 (alarm
// active); then IR 0 x 2 with HR 0 x 1 (integer form) or IR 20 x 4 with
// HR 20 x 2 (float form). A failed read-back withholds the input values
// too. Raw input values are unsigned counts (input 1 reaches 40000). Two
// good reads in a row end an outage.
//
// The set-point write is the output family's (FC06 of 0-30000 at HR 0, or
// one FC16 at HR 20), answered by exactly one write_complete; a bus failure
// or refusal is also reported with comm_error. The inputs' configuration
// writes answer through write_done only.

#include "panels/analog_out/ao_common_worker.h"
#include "panels/analog_out/panel_1ao_300ma_map.h"
#include "panels/common/analog_input_worker.h"

#include <QVariant>
#include <QVariantMap>

#include <mutex>

namespace orlune {

class AO1AI2Worker : public AnalogInputWorker {
    Q_OBJECT
public:
    AO1AI2Worker();

    // The input side's blocks, ranges and link rules of this module.
    static ModuleTraits module_traits();

    static int _get_offset(int reference) { return ao::ref_address(reference); }
    // The module's float codec: low word first; a reading that is not a
    // finite number within +-999999 is taken in the other word order
    // instead (firmware that stores the words the other way round). Each
    // word is taken modulo 65536.
    static double _decode_float(qint64 word0, qint64 word1);
    static constexpr double FLOAT_SWAP_LIMIT = 999999.0;

public Q_SLOTS:
    // Channel 0 only. Integer form: a whole number 0-30000; float form: a
    // finite number a single-precision float can hold. The value as sent is
    // carried by write_complete (empty when nothing was written).
    void write_ao(int channel, const QVariant &value);

Q_SIGNALS:
    // Keys as AnalogOutputWorker's: the output values (one entry: the value,
    // or an empty QVariant when the answer was short) and the float flag.
    void data_ready(const QVariantMap &data);
    void write_complete(int channel, bool success, const QVariant &written);
    // After the write_complete of a set-point write that did not go
    // through: that write's failure in its own words (refused, or answered
    // so that the module may have taken it, or the link gone), and whether
    // its request went out at all.
    void setpoint_failed(const QString &message, bool went_out);

protected:
    std::optional<ModbusResult> read_with_values(bool as_float, QString *what) override;
    void emit_with_values(const ModbusResult &result, bool as_float) override;
};

} // namespace orlune
