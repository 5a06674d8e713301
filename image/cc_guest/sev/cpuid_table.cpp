/*
 * Answers CPUID from a private copy of the SNP table. install_cpuid_table copies the page and
 * notes the highest leaf of each range. snp_cpuid then looks a leaf up, has the caller's callback
 * supply the bits that identify the processor, adjusts the bits that follow CR4, and works out the
 * XSAVE size from the features enabled now. Until a table is installed, it returns an error
 * instead.
 */
#include "cc_guest/sev/cpuid_table.h"

#include <algorithm>

#include "base/errors.h"
#include "base/storage.h"
#include "cc_guest/sev/msr_protocol.h"
#include "cc_guest/sev/termination.h"
#include "cc_guest/sev/xsave_state.h"
#include "common/cpu_probe.h"

namespace {

SURVIVES_MOVE snp_cpuid_table boot_cpuid_table = {};
// Limits of 0 leave the hypervisor and extended ranges empty, and the standard range with leaf 0
// alone.
SURVIVES_MOVE u32 cpuid_max_standard = 0;
SURVIVES_MOVE u32 cpuid_max_hypervisor = 0;
SURVIVES_MOVE u32 cpuid_max_extended = 0;

constexpr u64 legacy_xsave_features = xsave_feature::x87 | xsave_feature::sse;

bool tells_xsave_size(u32 fn, u32 subfn) {
    return fn == cpuid_xsave && subfn <= xsave_compacted_form;
}

// The sub-leaf counts only where cpuid_is_indexed says so. For the XSAVE sizes, an xcr0_in of 1 or
// 3 passes and 7 does not.
bool answers(const snp_cpuid_fn& entry, const cpuid_leaf& leaf) {
    if (entry.eax_in != leaf.fn || (cpuid_is_indexed(leaf.fn) && entry.ecx_in != leaf.subfn))
        return false;
    // There may be an entry for each set of features. We take the plainest, and work out the size.
    return !tells_xsave_size(leaf.fn, leaf.subfn) ||
           ((entry.xcr0_in & ~xsave_feature::sse) == xsave_feature::x87 && entry.xss_in == 0);
}

// Leaves zeros if there is no entry.
bool look_up(cpuid_leaf& leaf) {
    for (const snp_cpuid_fn& entry : boot_cpuid_table.entries()) {
        if (answers(entry, leaf)) {
            leaf = {leaf.fn, leaf.subfn, entry.eax, entry.ebx, entry.ecx, entry.edx};
            return true;
        }
    }
    leaf = {leaf.fn, leaf.subfn};
    return false;
}

bool is_in_range(u32 fn) {
    return fn <= cpuid_max_standard || (fn >= cpuid_hypervisor_max && fn <= cpuid_max_hypervisor) ||
           (fn >= cpuid_extended_max && fn <= cpuid_max_extended);
}

// Empty if a requested feature has no entry. Take a feature of 256 bytes at offset 576 and one of
// 8 bytes at 2688: the standard form ends at 2688 + 8 = 2696, while the compacted form packs them
// into 576 + 256 + 8 = 840.
std::optional<u32> xsave_area_size(u64 features, bool compacted) {
    constexpr u32 legacy_area_and_header = 512 + 64;

    u32 size = legacy_area_and_header;
    u64 missing = features & ~legacy_xsave_features;
    for (const snp_cpuid_fn& entry : boot_cpuid_table.entries()) {
        // Sub-leaves 0 and 1 describe no extended component, and drop out because `missing` never
        // holds bits 0 and 1. The limit of 64 keeps the shift in range.
        if (entry.eax_in != cpuid_xsave || entry.ecx_in >= 64 || !(missing & bit(entry.ecx_in)))
            continue;
        // With the bit gone, a second entry for the same feature is not counted again.
        missing &= ~bit(entry.ecx_in);
        const u32 length = entry.eax;
        const u32 offset = entry.ebx;
        size = compacted ? size + length : std::max(size, offset + length);
    }
    return missing == 0 ? std::optional(size) : std::nullopt;
}

int fill_in_xsave_size(cpuid_leaf& leaf) {
    constexpr u32 has_xsavec = bit(1);
    constexpr u32 has_xsaves = bit(3);

    const bool compacted = leaf.subfn == xsave_compacted_form;
    if (compacted && !(leaf.eax & (has_xsavec | has_xsaves)))
        return error_invalid;
    u64 features = current_xcr0();
    // Only XSAVES saves the states that XSS enables.
    if (compacted && (leaf.eax & has_xsaves))
        features |= current_xss();

    const std::optional<u32> size = xsave_area_size(features, compacted);
    if (!size)
        return error_invalid;
    // The size depends on what is enabled at this moment, so the table's own value gives way.
    leaf.ebx = *size;
    return 0;
}

void take_bits(u32& value, u32 mask, u32 source) {
    value = (value & ~mask) | (source & mask);
}

void reflect_control_register(cpuid_leaf& leaf) {
    constexpr u32 ecx_osxsave = bit(27);
    constexpr u32 ecx_ospke = bit(4);

    // These bits mirror the current CR4, which a stored table cannot follow.
    const u64 control = machine::read_cr4();
    if (leaf.fn == cpuid_standard_features && (control & cr4::osxsave))
        leaf.ecx |= ecx_osxsave;
    if (leaf.fn == cpuid_structured_features)
        take_bits(leaf.ecx, ecx_ospke, control & cr4::protection_keys ? ecx_ospke : 0);
}

void fill_in_processor_identity(hypervisor_cpuid ask, void* context, cpuid_leaf& leaf) {
    constexpr u32 ebx_initial_apic_id = 0xff000000;
    constexpr u32 edx_apic_present = bit(9);
    constexpr u32 ebx_core_id = 0xff;
    constexpr u32 ecx_node_id = 0xff;

    // The hypervisor answers into a copy, and only the identity fields are taken from it.
    cpuid_leaf hv = leaf;
    switch (leaf.fn) {
    case cpuid_standard_features:
        ask(context, hv);
        take_bits(leaf.ebx, ebx_initial_apic_id, hv.ebx);
        take_bits(leaf.edx, edx_apic_present, hv.edx);
        break;
    case cpuid_topology:
        // The x2APIC identifier is the same at every level, and the MSR protocol has only this one.
        hv.subfn = 0;
        ask(context, hv);
        leaf.edx = hv.edx;
        break;
    case cpuid_extended_apic_id:
        ask(context, hv);
        leaf.eax = hv.eax;
        take_bits(leaf.ebx, ebx_core_id, hv.ebx);
        take_bits(leaf.ecx, ecx_node_id, hv.ecx);
        break;
    }
}

}  // namespace

void install_cpuid_table(const snp_cpuid_table& page) {
    boot_cpuid_table = page;
    for (const snp_cpuid_fn& entry : boot_cpuid_table.entries()) {
        if (entry.eax_in == cpuid_standard_max)
            cpuid_max_standard = entry.eax;
        else if (entry.eax_in == cpuid_hypervisor_max)
            cpuid_max_hypervisor = entry.eax;
        else if (entry.eax_in == cpuid_extended_max)
            cpuid_max_extended = entry.eax;
    }
}

// Callers may change the copy through this pointer, as adopt_svsm does.
snp_cpuid_table* snp_cpuid_get_table() {
    return &boot_cpuid_table;
}

void cpuid_via_msr_or_terminate(void* /*context*/, cpuid_leaf& leaf) {
    if (cpuid_via_msr_protocol(leaf) != 0)
        sev_es_terminate(because::hypervisor_cpuid_failed);
}

int snp_cpuid(hypervisor_cpuid ask, void* context, cpuid_leaf& leaf) {
    if (boot_cpuid_table.count == 0)
        return error_not_supported;
    // A table may leave out the leaves that are all zeros.
    if (!look_up(leaf) && !is_in_range(leaf.fn))
        return 0;

    // A leaf that has no entry but lies in range gets here too, with zeros to start from. One out
    // of range has already returned as zeros.
    fill_in_processor_identity(ask, context, leaf);
    reflect_control_register(leaf);
    return tells_xsave_size(leaf.fn, leaf.subfn) ? fill_in_xsave_size(leaf) : 0;
}
