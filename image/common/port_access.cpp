#include "common/port_access.h"

#include "machine/ports.h"

port_operations port_access_table;

port_operations plain_port_operations() {
    // One by one: a braced list becomes a constant of absolute addresses, which nothing relocates.
    port_operations operations;
    operations.read_byte = machine::port_read_byte;
    operations.write_byte = machine::port_write_byte;
    operations.write_word = machine::port_write_word;
    return operations;
}
