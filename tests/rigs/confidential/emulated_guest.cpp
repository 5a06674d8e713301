#include "rigs/confidential/emulated_guest.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "formats/descriptors.h"
#include "runner/image_file.h"
#include "support/hex.h"

namespace {

constexpr u64 vector_nmi = 2;
constexpr u64 vector_vc = 29;

// A TDX guest starts with these, and cannot clear them.
constexpr std::pair<guest_register, u64> bits_fixed_by_tdx[] = {
    {guest_register::cr0, bit(5)},   // NE
    {guest_register::cr4, bit(6)},   // MCE
    {guest_register::efer, bit(8)},  // LME
};

// Where the image and its copy lie. The rest stays zero, so that a test can tell what was written.
constexpr u64 dirty_size = 32 * MiB;

std::shared_ptr<u8> map_new_file(const path& file, size_t size) {
    std::filesystem::resize_file(write_file(file, {}), size);
    const int descriptor = open(file.c_str(), O_RDWR | O_CLOEXEC);
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    close(descriptor);
    if (bytes == MAP_FAILED)
        throw std::runtime_error("cannot map " + file.string());
    return {static_cast<u8*>(bytes), [size](u8* mapped) { munmap(mapped, size); }};
}

command_line aliased_ram_options(const path& file, u64 size, u32 cbit_position) {
    const std::string backend =
        "memory-backend-file,share=on,size=" + std::to_string(size) + ",mem-path=" + file.string();
    return {"-object",  backend + ",id=plain",
            "-object",  backend + ",id=encrypted",
            "-machine", "memory-backend=plain",
            "-device",  "pc-dimm,memdev=encrypted,addr=" + hex(bit(cbit_position))};
}

// By its name in the source, whatever its linkage.
u64 offset_of(const elf_file& image, const std::string& name) {
    const std::string mangled_start = "_Z" + std::to_string(name.size()) + name;
    for (const elf_file::symbol& symbol : image.symbols())
        if (symbol.name == name || symbol.name.starts_with(mangled_start))
            return symbol.st_value;
    throw std::runtime_error("no symbol " + name);
}

u64 exit_code_for(trap kind) {
    return kind == trap::cpuid ? 0x72 : kind == trap::rdtsc ? 0x6e : 0x7b;
}

host_instruction instruction_for(trap kind) {
    static const std::map<trap, host_instruction> instructions{
        {trap::vmgexit, host_instruction::vmgexit},
        {trap::pvalidate, host_instruction::pvalidate},
        {trap::rmpadjust, host_instruction::rmpadjust},
        {trap::tdcall, host_instruction::tdcall}};
    return instructions.at(kind);
}

// The debugger's protocol shows neither the mode nor the interrupt table; the monitor does.
struct exception_context {
    explicit exception_context(emulator& vm) {
        const std::string state = vm.monitor("info registers");
        long_mode = state.find("CS64") != state.npos;
        std::istringstream(state.substr(state.find("IDT=") + 4)) >> std::hex >> table >> limit;
    }

    size_t word_size() const { return long_mode ? sizeof(u64) : sizeof(u32); }

    bool long_mode;
    u64 table = 0;
    u64 limit = 0;
};

gate_struct read_gate(debugger& debug, const exception_context& context, u64 vector) {
    // A 32-bit gate is the first half of a 64-bit one.
    const size_t size = 2 * context.word_size();
    gate_struct gate{};
    if ((vector + 1) * size - 1 <= context.limit)
        std::memcpy(&gate, debug.read_memory(context.table + vector * size, size).data(), size);
    if ((gate.bits != trap_gate_bits && gate.bits != interrupt_gate_bits) ||
        gate.segment != debug.read(guest_register::cs))
        throw protocol_breach("no usable gate for vector " + std::to_string(vector));
    return gate;
}

}  // namespace

emulated_guest::emulated_guest(guest_kind kind, u32 cbit_position)
    : host(kind,
           {.memory = [this](u64 address) { return &memory()[address]; },
            .cr3 = [this] { return debug().read(guest_register::cr3); },
            .cr4 = [this] { return debug().read(guest_register::cr4); }},
           cbit_position),
      firmware(host), ram_(map_new_file(folder_ / "ram", ram_size)),
      symbols_(read_file(built::image_symbols)) {
    std::ranges::copy(dirt(dirty_size), memory().begin());
    machine.entry = road::protocol32;
    machine.cpu = kind == guest_kind::tdx ? "qemu64,+rdrand,+la57" : "qemu64,+rdrand";
    machine.memory = std::to_string(ram_size / MiB) + "M,slots=1,maxmem=128G";
    machine.qemu_options = aliased_ram_options(folder_ / "ram", ram_size, host.cbit_position);
    machine.protocol.adjust = [this](boot_params& params) { firmware.name_tables_in(params); };

    on_reaching("halt_with_error", [this] {
        halt_message = reinterpret_cast<const char*>(&memory()[registers_.rdi]);
    });
    // The trampoline is data until it has been copied.
    on_reaching("_ZN7machine12call_code_atEmm", [this] {
        watch(registers_.rdi,
              find_trap_sites_in_assembly(memory().subspan(registers_.rdi, page_size)));
    });
    on_return_from("decompressor_main", [this] { outcome_ = outcome::entered_core; });
}

void emulated_guest::on_reaching(const std::string& symbol, std::function<void()> action) {
    actions_.emplace(offset_of(symbols_, symbol), std::move(action));
}

void emulated_guest::on_return_from(const std::string& symbol, std::function<void()> action) {
    on_reaching(symbol, [this, action] {
        // The image lies below 4 GiB, so this holds in either mode.
        const u64 return_address = load<u32>(&memory()[registers_.rsp]);
        actions_.emplace(return_address - base_of(return_address), action);
        stop_at(return_address);
    });
}

u64 emulated_guest::base_of(u64 address) const {
    return address >= copy_base_ ? copy_base_ : machine.protocol.image_address;
}

u64 emulated_guest::address_of_symbol(const std::string& symbol) const {
    return base_of(registers_.rip) + offset_of(symbols_, symbol);
}

std::string emulated_guest::symbol_at(u64 address) const {
    for (const elf_file::symbol& symbol : symbols_.symbols())
        if (base_of(address) + symbol.st_value == address && !symbol.name.empty())
            return symbol.name;
    throw protocol_breach("a gate leads to " + hex(address) + ", where no routine starts");
}

void emulated_guest::stop_at(u64 address) {
    if (breakpoints_.insert(address).second)
        debug().add_breakpoint(address);
}

void emulated_guest::watch(u64 base, const std::vector<trap_site>& sites) {
    for (const trap_site& site : sites) {
        sites_[base + site.offset] = site;
        stop_at(base + site.offset);
    }
}

void emulated_guest::start() {
    const u64 load_address = machine.protocol.image_address;
    copy_base_ = image_file(machine.image).copy_base_for(load_address);

    const std::span bytes = bytes_of(firmware);
    machine.protocol.blobs.push_back({firmware.address, {bytes.begin(), bytes.end()}});
    vm_.emplace(machine, emulator::start::stopped_in_debugger);
    debug().run_to(load_address + (machine.entry == road::protocol64 ? ENTRY64_DISTANCE : 0));
    if (host.kind == guest_kind::tdx)
        for (const auto& [which, fixed] : bits_fixed_by_tdx)
            debug().write(which, debug().read(which) | fixed);

    const std::vector<trap_site> sites = find_trap_sites(symbols_);
    for (const u64 base : {load_address, copy_base_}) {
        watch(base, sites);
        for (const auto& [offset, action] : actions_)
            stop_at(base + offset);
    }
}

emulated_guest::outcome emulated_guest::run() {
    start();
    while (!outcome_)
        advance();
    return *outcome_;
}

core_report emulated_guest::finish() {
    debug().detach();
    return vm_->finish();
}

// Deals with the place where the guest stands, or runs it on to the next such place.
void emulated_guest::advance() {
    registers_ = debug().read_registers();
    const u64 offset = registers_.rip - base_of(registers_.rip);

    if (const auto action = actions_.extract(offset)) {
        action.mapped()();
    } else if (const auto site = sites_.find(registers_.rip); site != sites_.end()) {
        serve(site->second, registers_);
    } else if (breakpoints_.erase(registers_.rip)) {
        debug().remove_breakpoint(registers_.rip);
    } else if (!debug().resume()) {
        throw std::runtime_error("the machine was reset; serial log:\n" + vm_->log());
    }
}

void emulated_guest::serve(const trap_site& site, const register_file& before) {
    register_file after = before;
    after.rip += site.length;

    switch (site.kind) {
    case trap::hlt:
        outcome_ = outcome::halted;
        return;
    case trap::cpuid:
    case trap::rdtsc:
    case trap::port_access:
        if (host.encrypts_registers())
            return raise_vc(false_exit_code.value_or(exit_code_for(site.kind)));
        if (site.kind == trap::port_access && host.kind == guest_kind::tdx)
            throw protocol_breach("a port instruction in a TDX guest");
        if (site.kind != trap::cpuid)
            return static_cast<void>(debug().step());
        std::tie(after.rax, after.rbx, after.rcx, after.rdx) =
            std::tuple_cat(std::bit_cast<std::array<u32, 4>>(
                host.cpuid(low_half(before.rax), low_half(before.rcx))));
        break;
    case trap::control_write:
        return serve_control_write();
    case trap::rdmsr:
    case trap::wrmsr:
        if (!serve_msr(site.kind, after))
            return static_cast<void>(debug().step());
        break;
    default:
        host.execute(instruction_for(site.kind), after);
    }
    set_registers(before, after);
}

void emulated_guest::serve_control_write() {
    debug().step();
    if (host.kind != guest_kind::tdx)
        return;
    for (const auto& [which, fixed] : bits_fixed_by_tdx)
        if (!(debug().read(which) & fixed))
            throw protocol_breach("a TDX guest clears the control bit " + hex(fixed));
}

// False for the one register that is QEMU's own.
bool emulated_guest::serve_msr(trap kind, register_file& registers) {
    constexpr u32 msr_efer = 0xc0000080;
    const u32 index = low_half(registers.rcx);
    if (index == msr_efer && kind == trap::wrmsr && host.kind == guest_kind::tdx)
        throw protocol_breach("a TDX guest writes EFER");
    if (index == msr_efer)
        return false;
    if (!host.msrs.contains(index))
        throw protocol_breach("this guest has no register " + hex(index));

    if (kind == trap::wrmsr) {
        host.write_msr(index, join_halves(low_half(registers.rax), low_half(registers.rdx)));
    } else {
        registers.rax = low_half(host.msrs[index]);
        registers.rdx = high_half(host.msrs[index]);
    }
    return true;
}

void emulated_guest::set_registers(const register_file& before, const register_file& after) {
    using words = std::array<u64, sizeof(register_file) / sizeof(u64)>;
    const auto old_words = std::bit_cast<words>(before);
    const auto new_words = std::bit_cast<words>(after);
    for (size_t i = 0; i < new_words.size(); ++i)
        if (new_words[i] != old_words[i])
            debug().write(static_cast<guest_register>(i), new_words[i]);
}

void emulated_guest::raise_exception(u64 vector, std::optional<u64> error_code) {
    const exception_context context(*vm_);
    const gate_struct gate = read_gate(debug(), context, vector);
    const register_file before = debug().read_registers();

    std::vector<u64> frame{before.rip, gate.segment, before.flags};
    if (context.long_mode)
        frame.insert(frame.end(), {before.rsp, debug().read(guest_register::ss)});
    if (error_code)
        frame.insert(frame.begin(), *error_code);
    byte_vector bytes;
    for (const u64 word : frame)
        append(bytes, bytes_of(word).first(context.word_size()));

    register_file after = before;
    after.rsp = (context.long_mode ? align_down(before.rsp, 16) : before.rsp) - bytes.size();
    after.rip = join_halves(gate.offset_middle << 16 | gate.offset_low, gate.offset_high);
    debug().write_memory(after.rsp, bytes);
    set_registers(before, after);
}

void emulated_guest::raise_vc(u64 exit_code) {
    raise_exception(vector_vc, exit_code);
    ++vc_counts[symbol_at(debug().read(guest_register::rip))];
}

void emulated_guest::raise_nmi() {
    raise_exception(vector_nmi, std::nullopt);
}

register_file emulated_guest::call(const std::string& symbol, register_file registers) {
    const register_file saved = debug().read_registers();
    registers.rip = address_of_symbol(symbol);
    registers.rsp = saved.rsp - sizeof saved.rip;
    registers.flags = saved.flags;
    debug().write_memory(registers.rsp, bytes_of(saved.rip));
    set_registers(saved, registers);

    while (!outcome_ && (registers = debug().read_registers()).rip != saved.rip)
        advance();
    set_registers(registers, saved);
    return registers;
}

std::ostream& operator<<(std::ostream& out, emulated_guest::outcome how) {
    return out << (how == emulated_guest::outcome::halted ? "halted" : "entered the core");
}
