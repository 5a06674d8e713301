// Standalone 8255 chips, at the I/O bases given as attach options. Each chip becomes one
// digital-I/O subdevice; the framework's support module does all the work on its registers.

#include <algorithm>

#include "nevra/module.h"
#include "nevra/regions.h"
#include "pelkin/pelkin_8255.h"

namespace {

constexpr unsigned long ports_per_chip = 4;

int dev_8255_count_chips(const pelkin_devconfig& config) {
    return static_cast<int>(std::ranges::find(config.options, 0) - config.options);
}

// A subdevice is in use exactly while its ports are claimed, which is all that detaching goes by.
int dev_8255_attach_chip(pelkin_device* dev, pelkin_subdevice& subdevice, unsigned long base) {
    if (const int error = __pelkin_request_region(dev, base, ports_per_chip))
        return error;
    if (const int error = subdev_8255_io_init(dev, &subdevice, base)) {
        release_region(base, ports_per_chip);
        subdevice.type = PELKIN_SUBD_UNUSED;
        return error;
    }
    return 0;
}

// After a failure, the chips before it stay set up until the framework detaches the device.
int dev_8255_attach(pelkin_device* dev, pelkin_devconfig* config) {
    const int chips = dev_8255_count_chips(*config);
    if (chips == 0) {
        _dev_warn(dev->class_dev, "no devices specified\n");
        return errors::invalid;
    }
    if (const int error = pelkin_alloc_subdevices(dev, chips))
        return error;

    for (int i = 0; i < dev->n_subdevices; ++i)
        if (const int error = dev_8255_attach_chip(dev, dev->subdevices[i], config->options[i]))
            return error;
    return 0;
}

void dev_8255_detach(pelkin_device* dev) {
    for (pelkin_subdevice& subdevice : subdevices_of(dev))
        if (subdevice.type != PELKIN_SUBD_UNUSED)
            release_region(subdev_8255_regbase(&subdevice), ports_per_chip);
}

constinit pelkin_driver dev_8255_driver{
    .driver_name = "8255",
    .module = &this_module,
    .attach = dev_8255_attach,
    .detach = dev_8255_detach,
};

int dev_8255_driver_init() {
    return pelkin_driver_register(&dev_8255_driver);
}

void dev_8255_driver_exit() {
    pelkin_driver_unregister(&dev_8255_driver);
}

}  // namespace

MODULE_ENTRY_POINTS(dev_8255_driver_init, dev_8255_driver_exit);
MODULE_INFO(description, "Pelkin driver for standalone 8255 devices");
MODULE_INFO(depends, "pelkin,pelkin_8255");
