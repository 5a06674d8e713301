// A client of QEMU's debugger socket.
#pragma once

#include "rigs/host_instruction.h"
#include "rigs/stream.h"

// In the numbering of the protocol.
enum class guest_register {
    rax,
    rbx,
    rcx,
    rdx,
    rsi,
    rdi,
    rbp,
    rsp,
    r8,
    r9,
    r10,
    r11,
    r12,
    r13,
    r14,
    r15,
    rip,
    eflags,
    cs,
    ss,
    ds,
    es,
    fs,
    gs,
    fs_base,
    gs_base,
    kernel_gs_base,
    cr0,
    cr2,
    cr3,
    cr4,
    cr8,
    efer,
};

// Addresses are virtual. The guest must be stopped, except for resume's own wait.
class debugger {
public:
    explicit debugger(int socket);

    u64 read(guest_register which);
    void write(guest_register which, u64 value);
    register_file read_registers();
    byte_vector read_memory(u64 address, size_t size);
    void write_memory(u64 address, std::span<const u8> bytes);

    void add_breakpoint(u64 address);
    void remove_breakpoint(u64 address);

    // Both return when the guest stops again: false if that is because the emulator has ended.
    bool resume();
    bool step();

    void run_to(u64 address);

    // Lets the guest run on alone.
    void detach();

    // One packet of the protocol, and its reply.
    std::string request(const std::string& packet);

private:
    void command(const std::string& packet);

    stream socket_;
};
