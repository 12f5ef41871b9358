#pragma once
// One analog-input channel's alarm configuration as a worker reads and writes
// it and the alarm dialog shows and edits it. A configuration travels as a
// list of one record per channel, channel 1 first.

#include <QList>
#include <QMetaType>

namespace orlune {

struct AlarmChannelConfig {
    // Alarm mode register; a read reports it as found, a write accepts 0-4 only.
    int alarm_mode = 0;
    // Lower and upper limit registers, signed 16-bit (-32768..32767), raw and
    // unscaled.
    int alarm_min = 0;
    int alarm_max = 0;
    // Alarm output selection, on modules that have one (0-4).
    int output = 0;

    friend bool operator==(const AlarmChannelConfig &, const AlarmChannelConfig &) = default;
};

using AlarmConfigList = QList<AlarmChannelConfig>;

} // namespace orlune

Q_DECLARE_METATYPE(orlune::AlarmChannelConfig)
