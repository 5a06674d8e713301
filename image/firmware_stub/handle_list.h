#pragma once

#include "firmware_stub/memory.h"

// The handles that carry a protocol, as a range.
class handle_list {
public:
    struct iterator {
        const void* handles;
        size_t index;

        efi_handle operator*() const {
            return pointer_to<efi_handle_object>(firmware_word(handles, index));
        }
        void operator++() { ++index; }
        bool operator==(const iterator&) const = default;
    };

    explicit handle_list(const efi_guid& protocol) {
        constexpr u32 by_protocol = 2;
        status_ =
            efi::locate_handle_buffer(by_protocol, &protocol, nullptr, &count_, buffer_.receiver());
    }

    // The range is empty after a failure.
    efi_status status() const { return status_; }

    iterator begin() const { return {buffer_.get(), 0}; }
    iterator end() const { return {buffer_.get(), failed(status_) ? 0 : count_}; }

private:
    pool_block<u8> buffer_;
    size_t count_;
    efi_status status_;
};
