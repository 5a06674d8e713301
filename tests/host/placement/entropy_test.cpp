/*
 * Checks which sources feed kaslr_get_random_long and in what order it falls back on them. The rig
 * installs callbacks for the random instruction and the timer port and counts their use, so a test
 * can set the readings, draw once and see what was consulted. The callbacks live in the global
 * sim::pc, so the machine built last is the one that answers.
 */
#include <set>

#include <gtest/gtest.h>

#include "common/cpu_probe.h"
#include "common/port_access.h"
#include "placement/entropy.h"
#include "rigs/simulated_image.h"

namespace {

constexpr u8 null_count = 0x40;

// A machine whose sources each give what a test sets.
struct sources : sim::decompressor {
    sources(bool has_rdrand, bool has_tsc) {
        sim::pc.cpuid = {{0, {1}},
                         {1,
                          {.ecx = has_rdrand ? mask_of(cpu_feature::rdrand) : 0,
                           .edx = has_tsc ? mask_of(cpu_feature::tsc) : 0}}};
        // The callbacks hold this, so the object must stay where it was built. With 9 failures
        // set, the tenth try is the first to give a number.
        sim::pc.rdrand = [this] {
            return ++rdrand_tries > rdrand_failures ? std::optional(random) : std::nullopt;
        };
        sim::attach(0x40, 1, {.read = [this](u16) { return timer[timer_reads++ % timer.size()]; }});
    }

    u64 random = 0;
    int rdrand_failures = 0;
    int rdrand_tries = 0;
    std::vector<u8> timer = {0, 0, 0};
    size_t timer_reads = 0;
};

TEST(Entropy, EverySourceCounts) {
    sources pc(true, true);
    // The purpose text does not change the number. Later changes pile up on this machine, so four
    // distinct values show that each of the three changes had an effect.
    std::set<u64> seen = {kaslr_get_random_long(""), kaslr_get_random_long("Physical")};
    EXPECT_EQ(seen.size(), 1U);

    pc.random = 1;
    seen.insert(kaslr_get_random_long(""));
    sim::pc.tsc = 2;
    seen.insert(kaslr_get_random_long(""));
    pc.params.reserved8[275] = 1;
    seen.insert(kaslr_get_random_long(""));
    EXPECT_EQ(seen.size(), 4U);
}

TEST(Entropy, TheTimerIsTheLastResort) {
    struct {
        bool has_rdrand, has_tsc;
        int failures, tries;
        bool reads_timer;
    } cases[] = {
        {true, false, 9, 10, false},
        {true, true, 10, 10, false},
        {true, false, 10, 10, true},
        {false, false, 0, 0, true},
    };
    for (const auto& [has_rdrand, has_tsc, failures, tries, reads_timer] : cases) {
        sources pc(has_rdrand, has_tsc);
        pc.rdrand_failures = failures;
        kaslr_get_random_long("");
        EXPECT_EQ(pc.rdrand_tries, tries);
        EXPECT_EQ(pc.timer_reads, reads_timer ? 3U : 0U);
    }
}

// With the port table empty, as on the firmware road. A count weighs as much as that random number.
TEST(Entropy, TheTimerIsReadUntilItsCountIsValidButNotForEver) {
    // Three bytes make one reading: status, low byte, high byte. The first triple has the
    // null_count bit set and is thrown away; the second has status 0 and gives 0x1234. A timer
    // that answers 0xff for ever ends in a count of 0.
    const std::pair<std::vector<u8>, u64> cases[] = {
        {{null_count, 0x11, 0x11, 0, 0x34, 0x12}, 0x1234},
        {{0xff}, 0},
    };
    for (const auto& [readings, count] : cases) {
        sources with_rdrand(true, false);
        with_rdrand.random = count;
        const u64 expected = kaslr_get_random_long("");

        sources pc(false, false);
        pc.timer = readings;
        port_access_table = {};
        EXPECT_EQ(kaslr_get_random_long(""), expected);
        EXPECT_EQ(sim::pc.port_writes.back(), (sim::port_write{0x43, 0xc2}));
    }
}

}  // namespace
