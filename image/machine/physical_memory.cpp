#include "machine/physical_memory.h"

#include "base/address.h"

u8 machine::read_physical_byte(uintptr_t address) {
    return *pointer_to<const volatile u8>(address);
}
