// Stands in for the header of the framework's 8255 support module.
#pragma once

#include "pelkin/pelkin.h"

extern "C" {
// Makes `subdevice` the digital-I/O subdevice of the chip at `io_base`.
int subdev_8255_io_init(pelkin_device* dev, pelkin_subdevice* subdevice, unsigned long io_base);
unsigned long subdev_8255_regbase(pelkin_subdevice* subdevice);
}
