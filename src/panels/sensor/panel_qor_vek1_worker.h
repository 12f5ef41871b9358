#pragma once
// Poll worker of the Qor Vek1 sensor module. One cycle reads the four status
// inputs, the sensor type and the value block that type and the data type
// call for (15 ms apart), and emits the sensor type (config_read) and one
// SensorSample (data_ready). A failed status or value read is a
// communication failure (comm_error, every time), and a cycle ends at an
// unanswered status read (no answer in time, a lost link), told before
// anything else goes out. A sensor-type read that yields no type is no
// failure, unanswered (in time) as well as refused or empty: the cycle goes
// on with the type last read (or written and taken) in this attachment, or
// handed over by the panel for the same module, or with type 0 when none
// was known yet; the value read after an unanswered type read waits its
// turn behind whatever other threads asked meanwhile. Only a link that
// ended under the type read ends the cycle there. A module that
// refuses the sensor-type read (an exception or an empty answer) is named
// once per attachment and kind of answer with read_refused (READ_SENSOR_TYPE).
// A write the module takes is its type until a read says otherwise: a
// read-back that is refused or short reports the written type (config_read).
//
// Threading: the worker lives in its panel's thread; the panel reaches it
// through queued signals only. Its slots run one at a time, so a cycle and
// a sensor-type write with its read-back never interleave; against other
// threads the link's turn orders them, one request at a time.

#include "panels/common/panel_worker_base.h"
#include "panels/sensor/panel_qor_vek1_map.h"

#include <QMetaType>
#include <QVector>

#include <atomic>
#include <mutex>
#include <optional>

namespace orlune {

// One good poll cycle.
struct SensorSample {
    QVector<bool> inputs;                   // status bit per channel read
    QVector<std::optional<double>> values;  // per channel; none where no value could be formed
    int sensor_type = 0;                    // as read; see sensor_type_of() when that read failed
    // The module gave the type in this attachment (this cycle or earlier);
    // false: sensor_type is only the stand-in 0 the cycle goes on with.
    bool type_known = false;
};

class QorVek1Worker : public PanelWorkerBase {
    Q_OBJECT
public:
    // write_done operation of a sensor-type write.
    static constexpr int OP_SENSOR_TYPE = 1;
    // read_refused tag of the sensor-type read.
    static constexpr int READ_SENSOR_TYPE = 1;

    explicit QorVek1Worker(QObject *parent = nullptr);

    bool busy() const { return _busy.load(); }
    bool use_float() const { return _use_float.load(); }

    static std::pair<int, qor_vek1::RegisterKind> _get_offset(int addr)
    {
        return qor_vek1::reference_to_address(addr);
    }
    // The float held by two registers (r1 the lower-numbered): the four word
    // and byte arrangements are tried in a fixed order and the first value
    // inside the (sensor type, channel) range wins, rounded to 4 decimals.
    // A nonzero value that would round to 0 is taken for a misread
    // arrangement and does not win.
    static std::optional<double> _decode_float(int r1, int r2, int sensor_type = 0, int channel = 0);
    // The text of a failed status or value read.
    static QString comm_failure_text();

public Q_SLOTS:
    void stop() { request_stop(); }
    void set_float_mode(bool use_float) { _use_float.store(use_float); }
    // Writes the sensor type (0-3 only; anything else is refused without a
    // request), waits 100 ms and reads the register back (config_read: the
    // value read, or the type written when the module took it and the
    // read-back was refused or short).
    void write_sensor_type(int sensor_type);
    // The type the panel read from the very module this attachment reaches
    // (the host re-opened the same link): the cycles go on with it while
    // the type's read fails, as with a type read in this attachment.
    void keep_known_type(int sensor_type) { remember_type(sensor_type); }

Q_SIGNALS:
    void data_ready(const orlune::SensorSample &sample);
    void config_read(int sensor_type);

private:
    bool poll_step(int step) final;
    bool step_timed(int) const final { return false; }
    // The type a cycle goes on with after its sensor-type read: the one read,
    // else the last one read (or written and taken) in this attachment (a pressure shown as a
    // temperature would be worse than a value one type old), else 0.
    // Names a refusal of the read once per attachment.
    int sensor_type_of(const ModbusResult &type_read);
    // Keeps a type read from the module, or written to it and taken, for the
    // rest of the attachment.
    void remember_type(int sensor_type);
    // A refused or short answer to the type's read, named on the link line
    // once per attachment and kind of answer.
    void name_type_refusal(const ModbusResult &type_read);
    // The type's read answered in full: a refusal named before has ended.
    void type_answered();
    static QString sensor_type_what();

    std::atomic_bool _busy{false};
    std::atomic_bool _use_float{false};
    // Worker thread only.
    std::optional<int> _known_type;
    quint64 _known_type_attachment = 0;
    quint64 _type_refusal_named = 0;  // the attachment that has heard of it
    QString _type_refusal_text;       // and what it heard last
};

} // namespace orlune

Q_DECLARE_METATYPE(orlune::SensorSample)
