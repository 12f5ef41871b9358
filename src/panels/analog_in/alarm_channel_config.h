#pragma once
// One analog-input channel's alarm configuration as the worker reads and
// writes it and the panel's alarm dialog shows and edits it. A configuration
// always travels as a list of one record per channel, channel 1 first.

#include <QList>
#include <QMetaType>

namespace orlune {

struct AlarmChannelConfig {
    // Alarm mode register; a read reports it unchecked (0-65535), a write
    // accepts 0-4 only.
    int mode = 0;
    // Lower and upper limit registers, signed 16-bit (-32768..32767), raw and
    // unscaled. The two are not compared with each other.
    int min_val = 0;
    int max_val = 0;

    friend bool operator==(const AlarmChannelConfig &, const AlarmChannelConfig &) = default;
};

using AlarmConfigList = QList<AlarmChannelConfig>;

} // namespace orlune

Q_DECLARE_METATYPE(orlune::AlarmChannelConfig)
