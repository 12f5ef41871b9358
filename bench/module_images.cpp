/*
 * Holds the shared list of module images, which static registrations fill, with a lookup and a
 * common settings writer.
 */
#include "module_images.h"

namespace orlune::bench {

std::vector<ModuleImage> &module_images()
{
    // Created on first call, so it exists for a static registration in whichever file runs first.
    static std::vector<ModuleImage> images;
    return images;
}

void set_default_comm_settings(test::LoopbackDevice &dev, int unit)
{
    dev.set_holding(100, {static_cast<quint16>(unit), 9, 0, 0, 10, 0, 0});
}

const ModuleImage *find_module_image(int uid, int hw_version)
{
    for (const ModuleImage &image : module_images()) {
        if (image.uid == uid && image.hw_version == hw_version)
            return &image;
    }
    return nullptr;
}

} // namespace orlune::bench
