// Anything in an 8390's receive ring. The simulated card aborts when the library breaks a rule of
// the chip, or asks for memory outside the ring.

#include "fuzz/fuzzer.h"
#include "rigs/modules/simulated_card.h"

namespace {

constexpr sim::card_layout layouts[] = {
    {}, {0x00, 0x0c, 0x20}, {0x20, 0x01, 0x20}, {0xc0, 0xcc, 0xff}};

// `count` must stay last: the input byte is reduced modulo its value, so a happening listed after
// it would never be picked.
enum class happening : u8 { frame, spoilt_header, moved_pointer, events, interrupt, count };

void let_happen(sim::card& card, fuzz_input& input) {
    sim::chip_8390& chip = card.chip;
    switch (static_cast<happening>(input.take<u8>() % static_cast<u8>(happening::count))) {
    case happening::frame: {
        // Lengths run from 0 to 2047, on both sides of the 60 to 1518 that a received frame may
        // have in the final check.
        const sim::frame bytes(input.take<u16>() % 2048, 0x55);
        chip.receive(bytes, input.take<u8>());
        break;
    }
    case happening::spoilt_header: {
        const u8 page = input.take<u8>();
        card.header_at(page) = input.take<e8390_pkt_hdr>();
        break;
    }
    case happening::moved_pointer:
        // The remainder keeps the page within the ring, from ring_first up to but not including
        // ring_end.
        chip.ring_write = chip.ring_first + input.take<u8>() % (chip.ring_end - chip.ring_first);
        break;
    case happening::events:
        chip.events |= input.take<u8>();
        break;
    default:
        card.interrupt();
    }
}

}  // namespace

int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    fuzz_input input(data, size);
    sim::card card(input.take_one_of(layouts));
    open_device(card.dev);
    card.ei.msg_enable = input.take<u16>();

    while (!input.empty())
        let_happen(card, input);
    // Frames may have come in since the last interrupt in the loop, so one more lets them be
    // handled before the counts are compared.
    card.interrupt();

    require(card.stats.rx_packets == sim::core.received.size(), "every frame is counted");
    for (const sim::frame& frame : sim::core.received)
        require(frame.size() >= 60 && frame.size() <= 1518, "every frame has a legal length");
    return 0;
}
