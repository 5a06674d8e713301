#include "setup/memory_map.h"

#include "machine/real_mode.h"
#include "setup/bios.h"
#include "setup/params.h"

namespace {

constexpr u16 next_map_entry = 0xe820;
constexpr bios_function get_split_size{bios_system, 0xe801};
constexpr bios_function get_extended_size{bios_system, 0x8800};

// "SMAP", from the highest byte down.
constexpr u32 map_signature = signature("PAMS");

// Returns the number of entries.
u8 read_e820_map() {
    // One buffer throughout, for a BIOS that writes only what differs from its last answer.
    static boot_e820_entry answer;

    bios_reg_frame request;
    bios_regs_init(request);
    request.ax = next_map_entry;
    request.ecx = sizeof answer;
    request.edx = map_signature;
    request.di = machine::offset_of(&answer);

    u8 count = 0;
    do {
        bios_reg_frame reply;
        machine::bios_call(bios_system, &request, &reply);
        if (reply.carry())
            break;
        // A BIOS that loses the thread half-way cannot be trusted with the earlier entries either.
        if (reply.eax != map_signature)
            return 0;
        setup_params.e820_table[count++] = answer;
        request.ebx = reply.ebx;
    } while (request.ebx != 0 && count < e820_table_capacity);
    return count;
}

void store_split_size() {
    constexpr u32 all_kib_below_16m = 15 * MiB / KiB;
    constexpr u32 kib_per_block = 64;

    const bios_reg_frame reply = ask_bios(get_split_size);
    if (reply.carry())
        return;
    const bool in_second_pair = reply.cx != 0 || reply.dx != 0;
    const u32 kib_below_16m = in_second_pair ? reply.cx : reply.ax;
    const u32 blocks_above_16m = in_second_pair ? reply.dx : reply.bx;

    // The size is that of one unbroken range, which a hole below 16 MiB ends.
    if (kib_below_16m == all_kib_below_16m)
        setup_params.alt_mem_k = kib_below_16m + blocks_above_16m * kib_per_block;
    else if (kib_below_16m < all_kib_below_16m)
        setup_params.alt_mem_k = kib_below_16m;
}

}  // namespace

void probe_memory_layout() {
    setup_params.e820_entries = read_e820_map();
    store_split_size();
    setup_params.screen_info.ext_mem_k = ask_bios(get_extended_size).ax;
}
