#include "rigs/debugger.h"

#include <cstring>
#include <numeric>
#include <stdexcept>

#include "support/hex.h"

namespace {

constexpr size_t bytes_per_packet = 1 * KiB;

std::string number(u64 value) {
    return hex(value).substr(2);
}

std::string number(guest_register which) {
    return number(static_cast<u64>(which));
}

std::string encode(std::span<const u8> bytes) {
    std::string text;
    for (const u8 byte : bytes)
        text += {"0123456789abcdef"[byte / 16], "0123456789abcdef"[byte % 16]};
    return text;
}

byte_vector decode(const std::string& text) {
    if (text.empty() || text.size() % 2 != 0)
        throw std::runtime_error("the debugger could not read: " + text);
    byte_vector bytes;
    for (size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(static_cast<u8>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

size_t size_of(guest_register which) {
    return which >= guest_register::eflags && which <= guest_register::gs ? 4 : 8;
}

bool reports_stop(const std::string& reply) {
    return reply.starts_with('T');
}

}  // namespace

debugger::debugger(int socket) : socket_(socket) {
    // QEMU gives access to single registers only to a client that has asked for their description.
    request("qXfer:features:read:target.xml:0,100");
}

std::string debugger::request(const std::string& packet) {
    const auto checksum = static_cast<u8>(std::accumulate(packet.begin(), packet.end(), 0U));
    // The "+" acknowledges the previous reply.
    socket_.write("+$" + packet + "#" + encode(bytes_of(checksum)));

    socket_.read_through("$");
    std::string reply = socket_.read_through("#");
    socket_.read_exactly(2);
    reply.pop_back();
    return reply;
}

void debugger::command(const std::string& packet) {
    if (const std::string reply = request(packet); reply != "OK")
        throw std::runtime_error("the debugger answered " + packet + " with " + reply);
}

u64 debugger::read(guest_register which) {
    const byte_vector bytes = decode(request("p" + number(which)));
    u64 value = 0;
    std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
    return value;
}

void debugger::write(guest_register which, u64 value) {
    command("P" + number(which) + "=" + encode(bytes_of(value).first(size_of(which))));
}

register_file debugger::read_registers() {
    register_file registers{};
    // The flags come as 32 bits.
    std::memcpy(&registers, decode(request("g").substr(0, 2 * sizeof registers)).data(),
                sizeof registers - sizeof(u32));
    return registers;
}

byte_vector debugger::read_memory(u64 address, size_t size) {
    byte_vector bytes;
    while (bytes.size() < size) {
        const size_t piece = std::min(size - bytes.size(), bytes_per_packet);
        append(bytes, decode(request("m" + number(address + bytes.size()) + "," + number(piece))));
    }
    return bytes;
}

void debugger::write_memory(u64 address, std::span<const u8> bytes) {
    for (size_t done = 0; done < bytes.size(); done += bytes_per_packet) {
        const std::span piece =
            bytes.subspan(done, std::min(bytes.size() - done, bytes_per_packet));
        command("M" + number(address + done) + "," + number(piece.size()) + ":" + encode(piece));
    }
}

void debugger::add_breakpoint(u64 address) {
    command("Z1," + number(address) + ",1");
}

void debugger::remove_breakpoint(u64 address) {
    command("z1," + number(address) + ",1");
}

bool debugger::resume() {
    return reports_stop(request("c"));
}

bool debugger::step() {
    return reports_stop(request("s"));
}

void debugger::run_to(u64 address) {
    add_breakpoint(address);
    if (!resume())
        throw std::runtime_error("the guest ended before it reached " + hex(address));
    remove_breakpoint(address);
}

void debugger::detach() {
    command("D");
}
