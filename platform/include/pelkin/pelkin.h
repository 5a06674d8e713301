// Stands in for the header of the Pelkin data-acquisition framework, as far as "8255" uses it.
#pragma once

#include <span>

#include "nevra/log.h"
#include "nevra/module.h"

enum pelkin_subdevice_type : int { PELKIN_SUBD_UNUSED = 0, PELKIN_SUBD_DIO = 5 };

struct pelkin_devconfig {
    char board_name[20];
    int options[32];
};

struct pelkin_subdevice {
    int type;
    unsigned long private_word;  // Belongs to whoever set the subdevice up.
};

struct pelkin_device {
    device* class_dev;
    int n_subdevices;
    pelkin_subdevice* subdevices;
};

struct pelkin_driver {
    pelkin_driver* next;  // The framework's own.
    const char* driver_name;
    module_record* module;
    int (*attach)(pelkin_device* dev, pelkin_devconfig* config);
    void (*detach)(pelkin_device* dev);
    int (*auto_attach)(pelkin_device* dev, unsigned long context);
    unsigned num_names;
    const char* const* board_name;
    int offset;
};

extern "C" {
int pelkin_driver_register(pelkin_driver* driver);
void pelkin_driver_unregister(pelkin_driver* driver);
int pelkin_alloc_subdevices(pelkin_device* dev, int count);

// The driver releases the range itself.
int __pelkin_request_region(pelkin_device* dev, unsigned long start, unsigned long length);

// What a user asks of the framework. The stand-in has a single device.
int pelkin_attach(pelkin_devconfig* config);
int pelkin_detach();
}

inline std::span<pelkin_subdevice> subdevices_of(pelkin_device* dev) {
    return {dev->subdevices, static_cast<size_t>(dev->n_subdevices)};
}
