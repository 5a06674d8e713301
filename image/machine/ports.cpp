#include "machine/ports.h"

namespace machine {

u8 port_read_byte(u16 port) {
    u8 value;
    asm volatile("inb %1, %0" : "=a"(value) : "d"(port));
    return value;
}

void port_write_byte(u8 value, u16 port) {
    asm volatile("outb %0, %1" : : "a"(value), "d"(port));
}

void port_write_word(u16 value, u16 port) {
    asm volatile("outw %0, %1" : : "a"(value), "d"(port));
}

}  // namespace machine
