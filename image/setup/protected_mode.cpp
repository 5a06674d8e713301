#include "setup/protected_mode.h"

#include "machine/processor.h"
#include "machine/real_mode.h"
#include "setup/a20.h"
#include "setup/console.h"
#include "setup/params.h"
#include "setup/port_delay.h"

namespace {

constexpr u64 flat_code32 = 0x00cf9b000000ffff;
constexpr u64 flat_data = 0x00cf93000000ffff;
// 104 bytes at 0x1000, which are never touched.
constexpr u64 unused_task_state = 0x0000890010000067;

// Not constant: the processor marks the task state busy.
alignas(16) u64 pm_switch_gdt[] = {0, 0, flat_code32, flat_data, unused_task_state};
desc_ptr32 pm_switch_gdt_pointer;
constexpr desc_ptr32 null_idt_pointer{};

u32 linear_address_of(const void* object) {
    return machine::linear_address_of(machine::offset_of(object));
}

void write_with_delay(u8 value, u16 port) {
    port_access_table.write_byte(value, port);
    port_delay();
}

void shut_out_interrupts() {
    constexpr u16 cmos_index_port = 0x70;
    constexpr u8 nmi_disabled = bit(7);

    if (const u32 loader_hook = setup_params.hdr.realmode_swtch) {
        machine::call_far(loader_hook);
    } else {
        machine::disable_interrupts();
        write_with_delay(nmi_disabled, cmos_index_port);
    }
}

void require_open_a20() {
    if (open_a20_gate() == 0)
        return;
    setup_puts("A20 gate not responding, unable to boot...\n");
    machine::halt_forever();
}

void reset_coprocessor() {
    constexpr u16 clear_busy_port = 0xf0;
    constexpr u16 reset_port = 0xf1;
    write_with_delay(0, clear_busy_port);
    write_with_delay(0, reset_port);
}

void mask_interrupt_controllers() {
    constexpr u16 primary_mask_port = 0x21;
    constexpr u16 secondary_mask_port = 0xa1;
    constexpr u8 all_lines = 0xff;
    constexpr u8 cascade_line = bit(2);
    write_with_delay(all_lines, secondary_mask_port);
    write_with_delay(all_lines & ~cascade_line, primary_mask_port);
}

void load_descriptor_tables() {
    machine::load_idt32(null_idt_pointer);
    pm_switch_gdt_pointer = {sizeof pm_switch_gdt - 1, linear_address_of(pm_switch_gdt)};
    machine::load_gdt32(pm_switch_gdt_pointer);
}

}  // namespace

void leave_real_mode() {
    shut_out_interrupts();
    require_open_a20();
    reset_coprocessor();
    mask_interrupt_controllers();
    load_descriptor_tables();
    machine::switch_to_protected_mode(setup_params.hdr.code32_start,
                                      linear_address_of(&setup_params));
}
