#pragma once
// Bus worker of the 4-20 mA current input modules (four channels here; the
// larger modules of the family derive with their channel count): the shared
// analog-input worker (panels/common/analog_input_worker.h) over this
// module's register map, four channels, raw values in uA reported in mA.

#include "panels/analog_in/panel_4ch_20ma_map.h"
#include "panels/common/analog_input_worker.h"

namespace orlune {

class Ai4_20maWorker : public AnalogInputWorker {
    Q_OBJECT
public:
    Ai4_20maWorker();

    // Every block holds one entry (two for the float blocks) per channel,
    // so the larger modules of the family derive with their channel count.
    int channel_count() const { return channels(); }

protected:
    explicit Ai4_20maWorker(int channels);
};

} // namespace orlune
