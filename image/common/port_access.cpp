#include "common/port_access.h"

#include "machine/ports.h"

port_operations port_access_table;

port_operations plain_port_operations() {
    return {machine::port_read_byte, machine::port_write_byte, machine::port_write_word};
}
