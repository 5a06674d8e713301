#include <algorithm>

#include <gmock/gmock.h>

#include "nevra/regions.h"
#include "pelkin/pelkin_8255.h"
#include "rigs/modules/simulated_core.h"

namespace {

// A framework that fails on request, and never detaches of its own accord.
struct {
    pelkin_driver* driver;
    std::vector<pelkin_subdevice> subdevices;
    bool out_of_memory;
    unsigned long broken_chip;
} framework;

std::vector<u64> claimed_bases() {
    std::vector<u64> bases;
    for (const resource* claim = ioport_resource.child; claim; claim = claim->sibling) {
        EXPECT_EQ(claim->size, 4U);
        bases.push_back(claim->start);
    }
    return bases;
}

TEST(Standalone8255, HoldsThePortsOfExactlyTheChipsThatWereSetUp) {
    std::vector<int> all_options;
    for (int i = 0; i < 32; ++i)
        all_options.push_back(0x200 + 4 * i);

    const struct {
        const char* name;
        std::vector<int> options;
        int result, subdevices;
        std::vector<u64> claimed;
        unsigned long broken_chip = 0;
        bool out_of_memory = false;
        const char* log = "";
    } cases[] = {
        {"two chips", {0x300, 0x304}, 0, 2, {0x300, 0x304}},
        {"a zero ends the list", {0x300, 0, 0x308}, 0, 1, {0x300}},
        {"no zero", all_options, 0, 32, {all_options.begin(), all_options.end()}},
        {"none", {0, 0x300}, -22, 0, {}, 0, false, "warning: pelkin0: no devices specified\n"},
        {"no memory", {0x300}, -12, 0, {}, 0, true},
        {"a taken range", {0x300, 0x302, 0x308}, -16, 3, {0x300}},
        {"a negative base", {-0x10000 + 0x300}, -16, 1, {}},
        {"a chip that fails", {0x300, 0x304, 0x308}, -5, 3, {0x300}, 0x304},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        framework = {.out_of_memory = expected.out_of_memory, .broken_chip = expected.broken_chip};
        ASSERT_EQ(init_module(), 0);
        EXPECT_STREQ(framework.driver->driver_name, "8255");
        EXPECT_EQ(framework.driver->module, &this_module);

        device class_device{"pelkin0"};
        pelkin_device dev{.class_dev = &class_device};
        pelkin_devconfig config{};
        std::ranges::copy(expected.options, config.options);
        EXPECT_EQ(framework.driver->attach(&dev, &config), expected.result);
        EXPECT_EQ(dev.n_subdevices, expected.subdevices);
        EXPECT_EQ(claimed_bases(), expected.claimed);
        EXPECT_EQ(sim::take_log(), expected.log);

        // The core ends the program over a range that is released twice.
        framework.driver->detach(&dev);
        EXPECT_THAT(claimed_bases(), testing::IsEmpty());
        cleanup_module();
        EXPECT_EQ(framework.driver, nullptr);
    }
}

}  // namespace

int pelkin_driver_register(pelkin_driver* driver) {
    framework.driver = driver;
    return 0;
}

void pelkin_driver_unregister(pelkin_driver* driver) {
    if (framework.driver == driver)
        framework.driver = nullptr;
}

int pelkin_alloc_subdevices(pelkin_device* dev, int count) {
    if (framework.out_of_memory)
        return errors::no_memory;
    framework.subdevices.resize(count);
    dev->subdevices = framework.subdevices.data();
    dev->n_subdevices = count;
    return 0;
}

int __pelkin_request_region(pelkin_device* /*dev*/, unsigned long start, unsigned long length) {
    return __request_region(&ioport_resource, start, length, "8255") ? 0 : errors::busy;
}

// It fails late, with the subdevice already marked as in use.
int subdev_8255_io_init(pelkin_device* /*dev*/, pelkin_subdevice* subdevice,
                        unsigned long io_base) {
    *subdevice = {.type = PELKIN_SUBD_DIO, .private_word = io_base};
    return io_base == framework.broken_chip ? -5 : 0;
}

unsigned long subdev_8255_regbase(pelkin_subdevice* subdevice) {
    return subdevice->private_word;
}
