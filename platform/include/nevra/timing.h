// The clock tick, busy waits and yielding.
#pragma once

// __const_udelay counts in units of 2^-32 seconds.
inline constexpr unsigned long delay_units_per_microsecond = 4295;

extern "C" {
extern volatile unsigned long jiffies;
void __const_udelay(unsigned long units);
int __SCT__cond_resched();
}

inline void mdelay(unsigned milliseconds) {
    for (unsigned i = 0; i < milliseconds; ++i)
        __const_udelay(1000 * delay_units_per_microsecond);
}

inline void cond_resched() {
    __SCT__cond_resched();
}
