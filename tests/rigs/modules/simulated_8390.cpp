/*
 * Models the chip as registers over a block of card memory. Reads and writes go by offset and by
 * the page that the last command selected; commands also start, stop and transmit. Received frames
 * go into a ring of pages from ring_first up to ring_end, where ring_write is the chip's place and
 * ring_read the driver's. The outcomes of both directions collect in events, where a bit stays
 * until the driver writes it back as 1.
 */
#include "rigs/modules/simulated_8390.h"

#include <utility>

namespace sim {
namespace {

// The data sheet's names.
enum : u8 { CR = 0x00, BNRY = 0x03, ISR = 0x07 };
enum : u8 {
    PSTART = 0x01,
    PSTOP,
    TPSR = 0x04,
    TBCR0,
    TBCR1,
    RBCR0 = 0x0a,
    RBCR1,
    RCR,
    TCR,
    DCR,
    IMR
};
// These are read where others are written: offset 0x04 writes TPSR but reads TSR.
enum : u8 { TSR = 0x04, CNTR0 = 0x0d, CNTR1, CNTR2 };
enum : u8 { PAR0 = 0x01, CURR = 0x07, MAR0 = 0x08 };
enum : u8 { STP = 0x01, STA = 0x02, TXP = 0x04, RD2 = 0x20, page_shift = 6 };
enum : u8 { PRX = 0x01, PTX = 0x01, MON = 0x20, LB0 = 0x02 };

constexpr size_t header_size = 4;
constexpr size_t checksum_size = 4;

}  // namespace

u8 chip_8390::read(u8 offset) {
    if (offset == CR)
        return page << page_shift | RD2 | (running ? STA : STP) | (transmitting ? TXP : 0);
    if (page == 0)
        return read_page0(offset);
    return page1_register(offset) | (offset < CURR ? stuck_address_bits : 0);
}

void chip_8390::write(u8 offset, u8 value) {
    writes.push_back({offset, value});
    if (offset == CR)
        obey(value);
    else if (page == 0)
        write_page0(offset, value);
    else
        page1_register(offset) = value;
}

void chip_8390::obey(u8 command) {
    page = command >> page_shift;
    require(page <= 1 && (command & RD2), "commands keep to pages 0 and 1, without remote DMA");
    if (command & STP)
        running = transmitting = false;
    else if (command & STA)
        running = true;

    // This comes after the start above, so 0x26 both starts the chip and sends.
    if (command & TXP) {
        require(running && !transmitting, "only an idle transmitter is started");
        require(!(tx_config & LB0), "no frame is sent in loopback");
        const u8* bytes = &memory[tx_page * page_size];
        // A copy, so the record keeps the frame as it was when sending began.
        started.emplace_back(bytes, bytes + tx_length);
        transmitting = true;
    }
}

u8& chip_8390::page1_register(u8 offset) {
    if (offset == CURR)
        return ring_write;
    return offset < CURR ? station_address.at(offset - PAR0) : multicast_filter.at(offset - MAR0);
}

void chip_8390::write_page0(u8 offset, u8 value) {
    switch (offset) {
    // clang-format off
    case PSTART: ring_first = value; break;
    case PSTOP:  ring_end = value; break;
    case BNRY:   ring_read = value; break;
    case TPSR:   tx_page = value; break;
    case TBCR0:  tx_length = (tx_length & 0xff00) | value; break;
    case TBCR1:  tx_length = (tx_length & 0x00ff) | value << 8; break;
    // A 1 clears its event: with events at 0x03, writing 0x01 leaves 0x02.
    case ISR:    events &= ~value; break;
    case RBCR0:
    case RBCR1:  break;
    case RCR:    rx_config = value; break;
    case TCR:    tx_config = value; break;
    case DCR:    data_config = value; break;
    case IMR:    irq_mask = value; break;
    default:     require(false, "only known registers are written");
        // clang-format on
    }
}

u8 chip_8390::read_page0(u8 offset) {
    // Reading a tally clears it.
    if (offset >= CNTR0)
        return std::exchange(tallies.at(offset - CNTR0), 0);
    if (offset == ISR)
        return events | stuck_events;
    require(offset == BNRY || offset == TSR, "only known registers are read");
    return offset == BNRY ? ring_read : tx_status;
}

size_t chip_8390::ring_offset_after(size_t offset) const {
    return offset + 1 == ring_end * page_size ? ring_first * page_size : offset + 1;
}

// The chip never writes the page that the read pointer names.
size_t chip_8390::free_pages() const {
    const int ring_pages = ring_end - ring_first;
    // Twice the ring is added so that pointers within it cannot give a negative number: in 52
    // pages, reading at 0x4c and writing at 0x50 leaves (-4 + 104) % 52 = 48. Equal pointers give
    // 0, a full ring.
    return (ring_read - ring_write + 2 * ring_pages) % ring_pages;
}

bool chip_8390::receive(std::span<const u8> bytes, u8 status) {
    if (!running || (rx_config & MON) || (tx_config & LB0))
        return false;
    const size_t count = header_size + bytes.size();
    // The checksum takes room but is neither counted nor stored: a 60-byte frame makes 68 bytes,
    // one page, and 1514 bytes make 1522, six pages.
    const size_t pages = (count + checksum_size + page_size - 1) / page_size;
    if (pages > free_pages()) {
        events |= overrun;
        ++tallies.back();
        return false;
    }

    // From 0x7e, six pages in a ring of 0x4c to 0x80 lead to 0x4c + 56 % 52 = 0x50.
    const u8 next = ring_first + (ring_write - ring_first + pages) % (ring_end - ring_first);
    frame stored{status, next, static_cast<u8>(count), static_cast<u8>(count >> 8)};
    stored.insert(stored.end(), bytes.begin(), bytes.end());
    for (size_t offset = ring_write * page_size; const u8 byte : stored)
        memory[std::exchange(offset, ring_offset_after(offset))] = byte;

    ring_write = next;
    // A frame with a bad status is stored all the same; only the event differs.
    events |= status & PRX ? frame_received : receive_error;
    return true;
}

void chip_8390::report_transmission(u8 status, bool goes_on) {
    require(transmitting, "only a busy transmitter reports");
    transmitting = goes_on;
    tx_status = status;
    events |= status & PTX ? frame_sent : transmit_error;
}

}  // namespace sim
