#pragma once
// Register images of the stand-in module, one file per module under images/.
// Each file adds its image with a static ModuleImageRegistration, so a new
// module joins the stand-in without touching the others.

#include "loopback_device.h"

#include <functional>
#include <vector>

namespace orlune::bench {

struct ModuleImage {
    int uid = 0;
    const char *name = "";
    // Once, after the identification block is written.
    std::function<void(test::LoopbackDevice &dev, int unit)> setup;
    // Every second, with a growing tick count: changing inputs.
    std::function<void(test::LoopbackDevice &dev, int tick)> tick;
    // The hardware version this image stands for, chosen with --hw; 0 marks
    // the image a uid is served with when --hw is not given.
    int hw_version = 0;
};

std::vector<ModuleImage> &module_images();

struct ModuleImageRegistration {
    explicit ModuleImageRegistration(ModuleImage image) { module_images().push_back(std::move(image)); }
};

// Communication settings block every module answers (HR 100-106): address,
// baud index 9 (19200), frame 8N1, slave mode, master poll 10, no watchdog.
void set_default_comm_settings(test::LoopbackDevice &dev, int unit);

// The image of module `uid` made for `hw_version` (0: its default image);
// null when there is none.
const ModuleImage *find_module_image(int uid, int hw_version = 0);

} // namespace orlune::bench
