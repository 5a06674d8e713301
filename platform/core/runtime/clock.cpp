#include "core/runtime/clock.h"

#include "nevra/interrupts.h"
#include "nevra/socket_buffer.h"

volatile unsigned long jiffies;

namespace {

namespace timer {
constexpr unsigned irq = 0;
constexpr unsigned frequency = 1'193'182;
constexpr u16 counter_port = 0x40;
constexpr u16 mode_port = 0x43;
constexpr u8 periodic_with_both_bytes = 0x34;
}  // namespace timer

// Nothing listens there, and a write takes about a microsecond.
constexpr u16 delay_port = 0x80;

irqreturn_t tick(int /*irq*/, void* /*dev_id*/) {
    jiffies = jiffies + 1;
    return IRQ_HANDLED;
}

}  // namespace

void start_clock() {
    constexpr u16 period = timer::frequency / ticks_per_second;
    outb(timer::periodic_with_both_bytes, timer::mode_port);
    outb(low_byte(period), timer::counter_port);
    outb(high_byte(period), timer::counter_port);
    request_irq(timer::irq, tick, nullptr);
}

void stop_clock() {
    free_irq(timer::irq);
}

void __const_udelay(unsigned long units) {
    for (unsigned long waited = 0; waited < units; waited += delay_units_per_microsecond)
        outb(0, delay_port);
}

// There is no other thread to yield to.
int __SCT__cond_resched() {
    return 0;
}

// Nor anybody who wants the time of a frame.
void skb_clone_tx_timestamp(sk_buff* /*skb*/) {}

void skb_tstamp_tx(sk_buff* /*skb*/, skb_shared_hwtstamps* /*hardware_stamps*/) {}

bool skb_defer_rx_timestamp(sk_buff* /*skb*/) {
    return false;
}
