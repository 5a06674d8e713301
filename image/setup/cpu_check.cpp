/*
 * Probes the processor into one shared record, then compares that record with the required
 * features. If gaps exist in the first feature word alone, a vendor-specific repair may change the
 * processor's registers or the record before the verdict. The level is judged before the features,
 * so a processor without long mode gets the message about its level instead of a list.
 */
#include "setup/cpu_check.h"

#include "base/c_library.h"
#include "machine/processor.h"
#include "setup/cmdline.h"
#include "setup/console.h"
#include "setup/printf.h"

setup_cpu_record setup_cpu_info;

namespace {

using enum cpu_feature;

constexpr int level_without_signature = 4;
constexpr int p6_family = 6;
constexpr int extended_family = 15;
constexpr int long_mode_level = 64;

constexpr cpu_feature_set setup_required_features = [] {
    cpu_feature_set required{};
    for (const cpu_feature feature : {fpu, msr, pae, cx8, cmov, fxsr, sse, sse2, long_mode})
        required.add(feature);
    return required;
}();

constexpr struct {
    cpu_feature feature;
    char name[8];
} setup_feature_names[] = {
    {fpu, "fpu"},      {msr, "msr"},   {pae, "pae"},     {cx8, "cx8"},
    {cmov, "cmov"},    {fxsr, "fxsr"}, {sse, "sse"},     {sse2, "sse2"},
    {long_mode, "lm"}, {nopl, "nopl"}, {cpuid, "cpuid"},
};

constexpr unsigned feature_words = setup_required_features.words.size();

u32 missing_in(unsigned word) {
    return setup_required_features.words[word] & ~setup_cpu_info.features.words[word];
}

// The model's upper four bits count only from family 6 on. Signature 0x306a9 has family 6, model
// 0xa and extended model 3, which gives model 0x3a.
void decode_signature(u32 signature) {
    const int family = bit_field(signature, 11, 8);
    const int model = bit_field(signature, 7, 4);
    const int extended_model = bit_field(signature, 19, 16);
    setup_cpu_info.level = family;
    setup_cpu_info.model = family >= p6_family ? extended_model << 4 | model : model;
}

void read_cpu_leaves() {
    // The whole record is replaced, so features added by hand do not survive another read. Level 4
    // stands when the processor has no signature, and long mode overrides whatever family was
    // decoded.
    setup_cpu_info = {.level = level_without_signature, .probed = true};
    const cpu_identity identity = probe_cpu(setup_cpu_info.features);
    setup_cpu_info.vendor = identity.vendor;
    if (identity.has_signature)
        decode_signature(identity.signature);
    if (setup_cpu_info.features.has(long_mode))
        setup_cpu_info.level = long_mode_level;
}

// Compares the twelve bytes of the vendor record and no terminator, so the name must have twelve
// characters.
bool made_by(const char* vendor) {
    return memcmp(&setup_cpu_info.vendor, vendor, sizeof setup_cpu_info.vendor) == 0;
}

bool is_pentium_m() {
    constexpr int banias = 9;
    constexpr int dothan = 13;
    return made_by("GenuineIntel") && setup_cpu_info.level == p6_family &&
           (setup_cpu_info.model == banias || setup_cpu_info.model == dothan);
}

void enable_amd_sse() {
    constexpr u32 hardware_configuration = 0xc0010015;
    constexpr u64 sse_disabled = bit(15);
    machine::write_msr(hardware_configuration,
                       machine::read_msr(hardware_configuration) & ~sse_disabled);
    // Clearing the disable bit changes what the processor reports, so the record is read afresh.
    read_cpu_leaves();
}

void enable_centaur_cx8() {
    constexpr u32 feature_control = 0x1107;
    constexpr u64 cx8_enables = bit(1) | bit(7);
    machine::write_msr(feature_control, machine::read_msr(feature_control) | cx8_enables);
    // Added by hand, as the features are not read again here.
    setup_cpu_info.features.add(cx8);
}

void read_transmeta_features_unmasked() {
    constexpr u32 feature_mask = 0x80860004;
    const u64 mask = machine::read_msr(feature_mask);
    // The low half of the mask is opened just for the query and then put back. Later queries are
    // masked again, so the unmasked word survives only in the record.
    machine::write_msr(feature_mask, mask | UINT32_MAX);
    setup_cpu_info.features.words[word_leaf1_edx] =
        machine::cpuid_query(cpuid_standard_features).edx;
    machine::write_msr(feature_mask, mask);
}

void force_pae_if_asked() {
    if (setup_cmdline_flag("forcepae")) {
        setup_puts("WARNING: Forcing PAE in CPU flags\n");
        // This changes the record alone; it does not switch paging to PAE.
        setup_cpu_info.features.add(pae);
    } else {
        setup_puts("WARNING: PAE disabled. Use parameter 'forcepae' to enable at your own risk!\n");
    }
}

const char* name_of_level(int level) {
    // Shared by all calls, so a returned name lasts until the next one is built. Family 15 is
    // shown as i686, and level 4 as i486.
    static char name[sizeof "i1486"];
    if (level == long_mode_level)
        return "x86-64";
    setup_sprintf(name, "i%d86", level == extended_family ? p6_family : level);
    return name;
}

void report_level() {
    setup_printf("This kernel requires an %s CPU, ", name_of_level(long_mode_level));
    setup_printf("but only detected an %s CPU.\n", name_of_level(setup_cpu_info.level));
}

void print_feature(unsigned word, unsigned position) {
    for (const auto& [feature, name] : setup_feature_names) {
        // Word and bit are folded back into the feature's number for the search. A feature without
        // a name is printed as the pair, such as "1:5".
        if (feature == cpu_feature{word * features_per_word + position}) {
            setup_printf("%s ", name);
            return;
        }
    }
    setup_printf("%d:%d ", word, position);
}

void report_missing_features() {
    setup_puts("This kernel requires the following features not present on the CPU:\n");
    for (unsigned word = 0; word < feature_words; ++word)
        for (unsigned position = 0; position < features_per_word; ++position)
            if (missing_in(word) >> position & 1)
                print_feature(word, position);
    setup_putchar('\n');
}

}  // namespace

int setup_check_cpu() {
    setup_probe_cpu();
    // Equality means that no other word has gaps; a repair of the first word could not save such a
    // processor. The missing features are computed again below, since a repair may have filled
    // them.
    if (setup_missing_features() == bit(word_leaf1_edx))
        repair_basic_features();

    if (setup_cpu_info.level < long_mode_level)
        report_level();
    else if (setup_missing_features() != 0)
        report_missing_features();
    else
        return 0;
    return -1;
}

void setup_probe_cpu() {
    if (!setup_cpu_info.probed)
        read_cpu_leaves();
}

u32 setup_missing_features() {
    u32 words = 0;
    for (unsigned word = 0; word < feature_words; ++word)
        if (missing_in(word) != 0)
            words |= u32{1} << word;
    return words;
}

void repair_basic_features() {
    constexpr int first_centaur_with_cx8 = 6;
    const u32 missing = missing_in(word_leaf1_edx);

    // The AMD case allows SSE, SSE2 or both to be missing, but nothing else in this word. The
    // Centaur and Pentium M cases need exactly one missing feature, while the Transmeta case
    // depends on the vendor alone.
    if ((missing & ~(mask_of(sse) | mask_of(sse2))) == 0 && made_by("AuthenticAMD"))
        enable_amd_sse();
    else if (missing == mask_of(cx8) && made_by("CentaurHauls") &&
             setup_cpu_info.model >= first_centaur_with_cx8)
        enable_centaur_cx8();
    else if (made_by("GenuineTMx86"))
        read_transmeta_features_unmasked();
    else if (missing == mask_of(pae) && is_pentium_m())
        force_pae_if_asked();
}
