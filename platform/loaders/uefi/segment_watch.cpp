#include "loaders/uefi/segment_watch.h"

#include <utility>

#include "core/verdict.h"
#include "loaders/uefi/firmware.h"
#include "machine/ports.h"
#include "machine/processor.h"

namespace {

// The firmware's descriptor table, and the selectors that it loaded from that table.
struct segment_view {
    u16 table_size;
    u32 table_address;
    u16 code, data, extra, stack;

    bool operator==(const segment_view&) const = default;
};

struct [[gnu::packed]] table_register {
    u16 size;  // The table's last valid offset.
    u32 address;
};
static_assert(sizeof(table_register) == 6);

segment_view current_segments() {
    table_register table;
    segment_view view;
    asm volatile("sgdtl %0" : "=m"(table));
    asm volatile("movw %%cs, %0; movw %%ds, %1; movw %%es, %2; movw %%ss, %3"
                 : "=r"(view.code), "=r"(view.data), "=r"(view.extra), "=r"(view.stack));
    view.table_size = table.size;
    view.table_address = table.address;
    return view;
}

segment_view firmwares_segments;

void check_segments() {
    if (current_segments() == firmwares_segments)
        return;
    print("loader: the firmware was called under a descriptor table or selector not its own\n");
    machine::port_write_byte(static_cast<u8>(verdict::failure), verdict_port);
    machine::halt_forever();
}

template <boot_slot slot>
word firmwares_function;

template <boot_slot slot, typename... Arguments>
word checked(Arguments... arguments) {
    check_segments();
    // The loader's code goes with its Exit, and the firmware goes on using the table.
    if constexpr (slot == boot_slot::exit)
        stop_watching_segments();
    return call(firmwares_function<slot>, arguments...);
}

template <boot_slot slot, typename... Arguments>
void wrap() {
    firmwares_function<slot> =
        std::exchange(boot_function(slot), reinterpret_cast<word>(checked<slot, Arguments...>));
}

template <boot_slot slot>
void unwrap() {
    boot_function(slot) = firmwares_function<slot>;
}

}  // namespace

// The image's first call, and the two ways in which it leaves the firmware.
void watch_segments() {
    firmwares_segments = current_segments();
    wrap<boot_slot::handle_protocol, efi_handle, const efi_guid*, void**>();
    wrap<boot_slot::exit, efi_handle, word, word, const void*>();
    wrap<boot_slot::exit_boot_services, efi_handle, word>();
}

void stop_watching_segments() {
    unwrap<boot_slot::handle_protocol>();
    unwrap<boot_slot::exit>();
    unwrap<boot_slot::exit_boot_services>();
}
