#include "runtime/cmdline.h"

#include "base/c_library.h"
#include "common/cmdline_scan.h"
#include "runtime/boot_params.h"

u64 cmdline_address() {
    return cmdline_address_of(*active_boot_params);
}

size_t cmdline_length() {
    return strnlen(pointer_to<const char>(cmdline_address()), cmdline_capacity - 1);
}

int cmdline_get_value(const char* option, char* buffer, int size) {
    return cmdline_get_value_at(cmdline_address(), option, buffer, size);
}

int cmdline_word_position(const char* option) {
    return cmdline_word_position_at(cmdline_address(), option);
}
