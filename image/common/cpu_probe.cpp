/*
 * Fills the feature words and the identity from CPUID, after testing the x87 unit by hand. Each
 * range's highest leaf is asked for before its feature leaf, because an unsupported leaf gives no
 * usable answer. Words whose leaf is not offered keep what the caller put there.
 */
#include "common/cpu_probe.h"

#include "machine/processor.h"

namespace {

bool x87_present() {
    constexpr uintptr_t x87_traps = cr0::emulate_fpu | cr0::task_switched;
    // With either bit set, x87 instructions raise an exception instead of running, and so would
    // the reset below.
    if (const uintptr_t control = machine::read_cr0(); control & x87_traps)
        machine::write_cr0(control & ~x87_traps);

    constexpr u16 exception_masks = 0x003f;
    constexpr u16 infinity_control = 0x1000;
    const x87_words state = machine::reset_x87();
    // A working unit comes out of the reset with status 0 and control word 0x037f, which the mask
    // 0x103f reduces to 0x003f.
    return state.status == 0 &&
           (state.control & (exception_masks | infinity_control)) == exception_masks;
}

// A processor without a range of leaves answers the question for its highest one with rubbish.
bool offers_leaf(u32 highest, u32 leaf) {
    constexpr u32 last_in_range = 0xffff;
    // For leaf 0x80000001 an answer from 0x80000001 to 0x8000ffff is believed.
    return highest >= leaf && highest <= (leaf | last_in_range);
}

}  // namespace

cpu_identity probe_cpu(cpu_feature_set& features) {
    if (x87_present())
        features.add(cpu_feature::fpu);

    const cpuid_result highest = machine::cpuid_query(cpuid_standard_max);
    // The vendor's name reads in the order EBX, EDX, ECX.
    cpu_identity identity{.vendor = {highest.ebx, highest.edx, highest.ecx}};

    if (offers_leaf(highest.eax, cpuid_standard_features)) {
        const cpuid_result standard = machine::cpuid_query(cpuid_standard_features);
        // This replaces the whole word, so the x87 bit added above lasts only on a processor
        // without this leaf.
        features.words[word_leaf1_edx] = standard.edx;
        features.words[word_leaf1_ecx] = standard.ecx;
        identity.has_signature = true;
        identity.signature = standard.eax;
    }
    if (highest.eax >= cpuid_structured_features)
        features.words[word_leaf7_ecx] = machine::cpuid_query(cpuid_structured_features).ecx;

    if (offers_leaf(machine::cpuid_query(cpuid_extended_max).eax, cpuid_extended_features)) {
        const cpuid_result extended = machine::cpuid_query(cpuid_extended_features);
        features.words[word_extended_ecx] = extended.ecx;
        features.words[word_extended_edx] = extended.edx;
    }
    return identity;
}
