/*
 * Keeps one interrupt table and fills it in stages, from a lone #VC gate to the full set, until
 * teardown replaces it by an empty one. Each install function sets its gates before it loads the
 * table.
 */
#include "decompressor/interrupt_table.h"

#include "base/address.h"
#include "base/storage.h"
#include "cc_guest/sev/boot_ghcb.h"
#include "machine/long_mode.h"
#include "runtime/encryption.h"

extern "C" {
void page_fault_entry_stub();
void nmi_entry_stub();
void vc_entry_stub_early();
void vc_entry_stub_ghcb();
}

volatile int early_nmi_count;

namespace {

enum exception_vector { vector_nmi = 2, vector_page_fault = 14, vector_vc = 29, vector_count = 32 };

SURVIVES_MOVE gate_struct decompressor_idt[vector_count] = {};

void set_gate(exception_vector vector, void (*stub)()) {
    decompressor_idt[vector] = make_gate(address_of(stub), code64_selector, trap_gate_bits);
}

void load_table() {
    // The processor expects the offset of the table's last byte, not its size.
    machine::load_idt({sizeof decompressor_idt - 1, address_of(decompressor_idt)});
}

}  // namespace

void install_early_idt() {
    set_gate(vector_vc, vc_entry_stub_early);
    load_table();
}

void install_decompressor_idt() {
    set_gate(vector_page_fault, page_fault_entry_stub);
    set_gate(vector_nmi, nmi_entry_stub);
    // Written in both cases, so that the early stage's gate never stays behind.
    set_gate(vector_vc, sev_status_bits & sev_status::es ? vc_entry_stub_ghcb : nullptr);
    load_table();
}

void teardown_boot_exceptions() {
    // First, because it may itself raise #VC.
    release_boot_ghcb();
    // From here on no gate is left, so any exception is fatal until the core loads a table of its
    // own.
    machine::load_idt({.size = 0, .address = 0});
}

void note_early_nmi(pt_regs& /*regs*/, u64 /*error_code*/) {
    early_nmi_count = early_nmi_count + 1;
}
