// Stands in for the framework's 8255 support module. The emulator has no such chip, so it only
// keeps the books.

#include "pelkin/pelkin_8255.h"

namespace {

int start() {
    return 0;
}

void stop() {}

}  // namespace

int subdev_8255_io_init(pelkin_device* dev, pelkin_subdevice* subdevice, unsigned long io_base) {
    *subdevice = {.type = PELKIN_SUBD_DIO, .private_word = io_base};
    _printk(LEVEL_INFO "%s: subdevice %ld is an 8255 at %#lx\n", dev->class_dev->name,
            subdevice - dev->subdevices, io_base);
    return 0;
}

unsigned long subdev_8255_regbase(pelkin_subdevice* subdevice) {
    return subdevice->private_word;
}

EXPORT_SYMBOL(subdev_8255_io_init);
EXPORT_SYMBOL(subdev_8255_regbase);

MODULE_ENTRY_POINTS(start, stop);
MODULE_INFO(description, "Stand-in for Pelkin's 8255 support");
MODULE_INFO(depends, "");
