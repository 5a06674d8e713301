// The tick behind `jiffies`.
#pragma once

#include "machine/processor.h"
#include "nevra/timing.h"

inline constexpr unsigned ticks_per_second = 100;

void start_clock();
void stop_clock();

// Waits for something that an interrupt brings about. False if it takes longer than any device
// should.
bool wait_until(auto condition) {
    const unsigned long limit = jiffies + 5 * ticks_per_second;
    while (!condition()) {
        if (jiffies > limit)
            return false;
        machine::pause();
    }
    return true;
}
