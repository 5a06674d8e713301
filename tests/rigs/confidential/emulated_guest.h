// The built image as a confidential guest in QEMU. The debugger stops it at every instruction that
// concerns the host, and either lets the host answer or raises #VC through the image's own gate.
// The RAM appears a second time where the encryption bit points to, at 4 GiB or above.
#pragma once

#include <memory>

#include "rigs/confidential/firmware_data.h"
#include "rigs/confidential/trap_sites.h"
#include "rigs/emulator.h"

class emulated_guest {
public:
    static constexpr u64 ram_size = 256 * MiB;

    enum class outcome { entered_core, halted };

    explicit emulated_guest(guest_kind kind,
                            u32 cbit_position = confidential_host::usual_cbit_position);

    // Has `action` run the first time that the guest reaches a routine.
    void on_reaching(const std::string& symbol, std::function<void()> action);
    void on_return_from(const std::string& symbol, std::function<void()> action);

    // Runs the image. The core knows no host, so it is left to finish() and runs as a plain guest.
    outcome run();
    core_report finish();

    // From an action: runs a routine of the image to its return, and then puts the registers back.
    register_file call(const std::string& symbol, register_file registers);

    void raise_nmi();
    void raise_vc(u64 exit_code);

    u64 address_of_symbol(const std::string& symbol) const;
    std::span<u8> memory() const { return {ram_.get(), ram_size}; }
    debugger& debug() { return vm_->debug(); }

    guest machine;
    confidential_host host;
    firmware_data firmware;

    std::optional<u64> false_exit_code;  // A lie: every #VC comes with this one.

    std::map<std::string, int> vc_counts;  // By the name of the gate's target.
    std::string halt_message;

private:
    void start();
    void watch(u64 base, const std::vector<trap_site>& sites);
    void stop_at(u64 address);
    void advance();
    void serve(const trap_site& site, const register_file& before);
    void serve_control_write();
    bool serve_msr(trap kind, register_file& registers);
    void raise_exception(u64 vector, std::optional<u64> error_code);
    void set_registers(const register_file& before, const register_file& after);
    std::string symbol_at(u64 address) const;
    u64 base_of(u64 address) const;

    scratch_folder folder_;
    std::shared_ptr<u8> ram_;
    elf_file symbols_;
    std::optional<emulator> vm_;

    u64 copy_base_ = 0;
    std::multimap<u64, std::function<void()>> actions_;  // By offset in the image.
    std::map<u64, trap_site> sites_;                     // By address.
    std::set<u64> breakpoints_;
    register_file registers_{};
    std::optional<outcome> outcome_;
};

std::ostream& operator<<(std::ostream& out, emulated_guest::outcome how);
