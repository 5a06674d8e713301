#include "firmware_stub/key_wait.h"

#include "firmware_stub/services.h"

namespace {

constexpr method<efi_status(efi_text_input* self, efi_input_key* key)> read_key_stroke{1};

constexpr u32 timer_event = bit(31);
constexpr u32 relative_timer = 2;
constexpr u64 ticks_per_microsecond = 10;

efi_status read_key_before(efi_event timer, efi_text_input* keyboard, efi_input_key* key) {
    enum : size_t { key_index, timer_index, event_count };
    u64 events[event_count];
    set_firmware_word(events, key_index, FIRMWARE_FIELD(keyboard, wait_for_key));
    set_firmware_word(events, timer_index, address_of(timer));

    size_t signalled;
    if (const efi_status status = efi::wait_for_event(event_count, events, &signalled);
        failed(status))
        return status;
    return signalled == key_index ? read_key_stroke(keyboard, key) : efi_status::timeout;
}

}  // namespace

efi_status wait_key_timeout(u64 microseconds, efi_input_key* key) {
    auto* keyboard = pointer_to<efi_text_input>(FIRMWARE_FIELD(stub_systab, con_in));
    if (!keyboard)
        return efi_status::unsupported;

    efi_event timer;
    efi_status status = efi::create_event(timer_event, 0, nullptr, nullptr, &timer);
    if (failed(status))
        return status;
    status = efi::set_timer(timer, relative_timer, microseconds * ticks_per_microsecond);
    if (!failed(status))
        status = read_key_before(timer, keyboard, key);
    efi::close_event(timer);
    return status;
}
