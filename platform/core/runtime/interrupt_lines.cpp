#include "core/runtime/interrupt_lines.h"

#include <algorithm>
#include <utility>

#include "core/panic.h"
#include "core/runtime/processor.h"
#include "machine/processor.h"
#include "nevra/interrupts.h"
#include "nevra/machine.h"

namespace {

constexpr unsigned line_count = 8;
constexpr unsigned cascade_line = 2;

namespace pic {
constexpr u16 command_port = 0x20;
constexpr u16 data_port = 0x21;
constexpr u16 second_data_port = 0xa1;

constexpr u8 initialise_with_mode_word = 0x11;
constexpr u8 mode_8086 = 0x01;
constexpr u8 end_of_interrupt = 0x20;
constexpr u8 all_masked = 0xff;
}  // namespace pic

struct line {
    irq_handler_t handler;
    void* dev_id;
    unsigned disable_depth;
    unsigned long handled;

    bool is_open() const { return handler && disable_depth == 0; }
};

line lines[line_count];

// The controller remembers an edge on a masked line, and delivers it when the line opens.
void update_mask() {
    u8 mask = 0;
    for (unsigned irq = 0; irq < line_count; ++irq)
        mask |= !lines[irq].is_open() << irq;
    outb(mask, pic::data_port);
}

line& requested_line(unsigned irq) {
    if (irq >= line_count || !lines[irq].handler)
        panic("an interrupt line is used that was not requested");
    return lines[irq];
}

template <unsigned Irq>
[[gnu::interrupt]] void line_entry(interrupt_frame* /*frame*/) {
    if (line& raised = lines[Irq]; raised.is_open())
        raised.handled += raised.handler(Irq, raised.dev_id) == IRQ_HANDLED;
    outb(pic::end_of_interrupt, pic::command_port);
}

template <unsigned... Irqs>
void set_line_entries(std::integer_sequence<unsigned, Irqs...> /*irqs*/) {
    (set_interrupt_entry(exception_count + Irqs, line_entry<Irqs>), ...);
}

// Firmware may have left its own timer or a pending interrupt there.
void disable_local_apic() {
    constexpr u32 msr_apic_base = 0x1b;
    constexpr u64 apic_enabled = bit(11);
    constexpr u64 x2apic_mode = bit(10);
    machine::write_msr(msr_apic_base,
                       machine::read_msr(msr_apic_base) & ~(apic_enabled | x2apic_mode));
}

void initialise_controller() {
    outb(pic::initialise_with_mode_word, pic::command_port);
    outb(exception_count, pic::data_port);
    outb(bit(cascade_line), pic::data_port);
    outb(pic::mode_8086, pic::data_port);
    outb(pic::all_masked, pic::data_port);
    outb(pic::all_masked, pic::second_data_port);
}

}  // namespace

void start_interrupt_lines() {
    disable_local_apic();
    initialise_controller();
    set_line_entries(std::make_integer_sequence<unsigned, line_count>());
    enable_interrupts();
}

int request_irq(unsigned irq, irq_handler_t handler, void* dev_id) {
    const interrupts_off quiet;
    if (irq >= line_count || irq == cascade_line)
        return errors::invalid;
    if (lines[irq].handler)
        return errors::busy;
    lines[irq] = {handler, dev_id};
    update_mask();
    return 0;
}

void free_irq(unsigned irq) {
    const interrupts_off quiet;
    requested_line(irq) = {};
    update_mask();
}

void disable_irq_nosync(unsigned irq) {
    const interrupts_off quiet;
    ++requested_line(irq).disable_depth;
    update_mask();
}

// With one processor, no handler can be running elsewhere.
void disable_irq(unsigned irq) {
    disable_irq_nosync(irq);
}

void enable_irq(unsigned irq) {
    const interrupts_off quiet;
    if (requested_line(irq).disable_depth-- == 0)
        panic("an interrupt line is enabled that was not disabled");
    update_mask();
}

unsigned long interrupts_handled_on(unsigned irq) {
    return requested_line(irq).handled;
}

unsigned lines_in_use() {
    return std::ranges::count_if(lines, [](const line& each) { return each.handler; });
}
