#include <gtest/gtest.h>

#include "rigs/simulated_machine.h"
#include "runtime/cpu_features.h"

namespace {

TEST(CpuProbe, ReadsOnlyTheLeavesThatExist) {
    struct {
        u32 highest, highest_extended;
        bool has_x87;
        std::array<u32, 5> words;  // 0, 1, 4, 6 and 16.
    } cases[] = {
        {7, 0x80000001, true, {0x1d0, 0x8d0, 0x1c0, 0x8c0, 0x7c0}},
        {6, 0x80000000, true, {0x1d0, 0, 0x1c0, 0, 0}},
        {0, 0x80010000, true, {1, 0, 0, 0, 0}},
        {0, 0, false, {}},
    };
    for (const auto& [highest, highest_extended, has_x87, expected] : cases) {
        sim::power_on();
        sim::pc.has_x87 = has_x87;
        sim::pc.cr0 = cr0::task_switched | cr0::emulate_fpu | 1;
        sim::pc.cpuid = {{0, {highest}},
                         {1, {0, 0, 0x1c0, 0x1d0}},
                         {7, {0, 0, 0x7c0, 0}},
                         {0x80000000, {highest_extended}},
                         {0x80000001, {0, 0, 0x8c0, 0x8d0}}};

        cpu_feature_set features{};
        probe_cpu(features);
        const auto& w = features.words;
        EXPECT_EQ((std::array{w[0], w[1], w[4], w[6], w[16]}), expected) << highest;
        EXPECT_EQ(sim::pc.cr0, 1U);
    }
}

TEST(CpuProbe, TheDecompressorAsksOnce) {
    sim::power_on();
    sim::pc.cpuid = {{0, {1}}, {1, {.ecx = 1 << 30}}};
    EXPECT_TRUE(cpu_feature_present(cpu_feature::rdrand));

    sim::pc.cpuid_count = 0;
    EXPECT_FALSE(cpu_feature_present(cpu_feature::tsc));
    EXPECT_EQ(sim::pc.cpuid_count, 0);
}

}  // namespace
