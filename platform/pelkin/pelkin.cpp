// Stands in for the framework's core module: one driver, one device, and no data acquisition.

#include "pelkin/pelkin.h"

#include <string_view>

#include "nevra/memory.h"
#include "nevra/regions.h"

namespace {

pelkin_driver* registered;
bool is_attached;

constinit device class_device{"pelkin0"};
constinit pelkin_device the_device{.class_dev = &class_device};

int start() {
    return 0;
}

void stop() {}

}  // namespace

int pelkin_driver_register(pelkin_driver* driver) {
    if (registered)
        return errors::busy;
    registered = driver;
    return 0;
}

void pelkin_driver_unregister(pelkin_driver* /*driver*/) {
    pelkin_detach();
    registered = nullptr;
}

int pelkin_alloc_subdevices(pelkin_device* dev, int count) {
    dev->subdevices = static_cast<pelkin_subdevice*>(kzalloc(count * sizeof(pelkin_subdevice)));
    if (!dev->subdevices)
        return errors::no_memory;
    dev->n_subdevices = count;
    return 0;
}

int __pelkin_request_region(pelkin_device* dev, unsigned long start, unsigned long length) {
    if (__request_region(&ioport_resource, start, length, registered->driver_name))
        return 0;
    _dev_warn(dev->class_dev, "ports at %#lx are not available\n", start);
    return errors::busy;
}

int pelkin_attach(pelkin_devconfig* config) {
    if (!registered || std::string_view(config->board_name) != registered->driver_name)
        return errors::no_device;
    if (is_attached)
        return errors::busy;

    is_attached = true;
    const int error = registered->attach(&the_device, config);
    if (error)
        pelkin_detach();
    return error;
}

int pelkin_detach() {
    if (!is_attached)
        return errors::no_device;
    registered->detach(&the_device);
    kfree(the_device.subdevices);
    the_device = {.class_dev = &class_device};
    is_attached = false;
    return 0;
}

EXPORT_SYMBOL(pelkin_driver_register);
EXPORT_SYMBOL(pelkin_driver_unregister);
EXPORT_SYMBOL(pelkin_alloc_subdevices);
EXPORT_SYMBOL(__pelkin_request_region);
EXPORT_SYMBOL(pelkin_attach);
EXPORT_SYMBOL(pelkin_detach);

MODULE_ENTRY_POINTS(start, stop);
MODULE_INFO(description, "Stand-in for the Pelkin framework");
MODULE_INFO(depends, "");
