#include "module_images.h"

namespace orlune::bench {
namespace {

// The relays are coils the panel writes and reads back.
const ModuleImageRegistration reg{{
    16,
    "14-relay output module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        dev.set_coils(0, QVector<bool>(14, false));
    },
    {},  // nothing changes by itself: the relays follow the writes
}};

} // namespace
} // namespace orlune::bench
