// Zydis judges the length of every encoding that it accepts.
#include <map>
#include <numeric>
#include <set>

#include <Zydis/Zydis.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "cc_guest/decoder/insn.h"
#include "hex_bytes.h"
#include "support/elf_file.h"

namespace {

// One encoding as both decoders read it.
struct readings {
    readings(std::span<const u8> bytes, insn_mode in_mode) : code(bytes), mode(in_mode) {
        ZydisDecoder zydis;
        if (mode == INSN_MODE_64)
            ZydisDecoderInit(&zydis, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
        else
            ZydisDecoderInit(&zydis, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
        accepted = ZYAN_SUCCESS(
            ZydisDecoderDecodeInstruction(&zydis, nullptr, code.data(), code.size(), &theirs));
        if (accepted)
            result = insn_decode(ours, code.data(), code.size(), mode);
    }

    bool agree() const { return accepted && result == 0 && ours.length == theirs.length; }

    std::span<const u8> code;
    insn_mode mode;
    bool accepted;
    ZydisDecodedInstruction theirs;
    insn ours;
    int result = 0;
};

bool ends_at_a_prefix(const readings& both) {
    return both.result == 0 && both.ours.length <= both.theirs.raw.prefix_count &&
           both.ours.length == both.ours.prefixes.nbytes + both.ours.rex_prefix.nbytes + 1;
}

// The processor ignores a REX that another prefix follows. To us, REX is always before the opcode.
bool has_stray_rex(const readings& both) {
    return ends_at_a_prefix(both) && both.ours.rex_prefix.nbytes == 1;
}

// The record has room for four distinct prefixes. A fifth is taken for the opcode.
bool has_fifth_prefix(const readings& both) {
    return ends_at_a_prefix(both) &&
           std::set(both.code.begin(), both.code.begin() + both.ours.length).size() == 5;
}

// Only the last legacy prefix selects among our tables. The processor lets it stand anywhere.
bool has_early_selecting_prefix(const readings& both) {
    for (int i = 0; i + 1 < both.ours.prefixes.nbytes; i++) {
        if (both.theirs.raw.prefixes[i].type == ZYDIS_PREFIX_TYPE_MANDATORY) {
            byte_vector reordered(both.code.begin(), both.code.begin() + both.theirs.length);
            std::swap(reordered[i], reordered[both.ours.prefixes.nbytes - 1]);
            return readings(reordered, both.mode).agree();
        }
    }
    return false;
}

// MOV with a control or debug register ignores the mod field. No attribute can say so, and we
// count the SIB byte and displacement that the field announces.
bool ignores_mod_field(const readings& both) {
    const int address_bytes = both.ours.sib.nbytes + both.ours.displacement.nbytes;
    return both.theirs.opcode_map == ZYDIS_OPCODE_MAP_0F && both.theirs.opcode >= 0x20 &&
           both.theirs.opcode <= 0x23 && both.ours.length == both.theirs.length + address_bytes;
}

// Legacy and EVEX encodings share one entry. At 0F 78 the former have two immediates (AMD's EXTRQ
// and INSERTQ) and the latter none. The entry describes the EVEX form and refuses the other.
bool collides_with_evex_form(const readings& both) {
    const bool prefix_unheeded = !inat_get_last_prefix_id(both.ours.prefixes.bytes[3]);
    return both.theirs.meta.isa_ext == ZYDIS_ISA_EXT_SSE4A && both.theirs.opcode == 0x78 &&
           (both.result == error_invalid || prefix_unheeded);
}

// The Knights Corner coprocessor has opcode maps of its own. We refuse what ours do not hold.
bool is_for_a_coprocessor(const readings& both) {
    const ZydisISAExt extension = both.theirs.meta.isa_ext;
    return both.result == error_invalid &&
           (extension == ZYDIS_ISA_EXT_KNC || extension == ZYDIS_ISA_EXT_KNCE ||
            extension == ZYDIS_ISA_EXT_KNCV);
}

// A hypervisor's emulation prefix is part of our instruction. The processor sees a UD2.
bool has_emulation_prefix(const readings& both) {
    return both.theirs.mnemonic == ZYDIS_MNEMONIC_UD2 && both.ours.emulate_prefix_size != 0;
}

constexpr struct known_difference {
    const char* name;
    bool (*explains)(const readings&);
    const char* example;
} known_differences[] = {
    {"a stray REX", has_stray_rex, "48 66 ed"},
    {"a fifth prefix", has_fifth_prefix, "66 67 f2 3e 2e 90"},
    {"an early selecting prefix", has_early_selecting_prefix, "f3 66 0f b8 c0"},
    {"an ignored mod field", ignores_mod_field, "0f 20 40 90"},
    {"an opcode shared with EVEX", collides_with_evex_form, "66 0f 78 c0 01 02"},
    {"a coprocessor's instruction", is_for_a_coprocessor, "c5 7a b8 c0"},
    {"an emulation prefix", has_emulation_prefix, "0f 0b 6b 76 6d 0f a2"},
};

class judge {
public:
    explicit judge(insn_mode mode) : mode_(mode) { insn_tables_init(); }

    // Returns the length by Zydis, or 0 when it does not accept the encoding.
    size_t compare(std::span<const u8> code) {
        const readings both(code, mode_);
        if (!both.accepted)
            return 0;
        if (both.agree())
            agreed++;
        else
            note_difference(both);
        return both.theirs.length;
    }

    size_t agreed = 0;
    std::map<std::string, size_t> explained;
    std::map<std::string, std::string> faults;  // The first encoding of each instruction.

private:
    void note_difference(const readings& both) {
        for (const known_difference& difference : known_differences) {
            if (difference.explains(both)) {
                explained[difference.name]++;
                return;
            }
        }
        std::string& example = faults[ZydisMnemonicGetString(both.theirs.mnemonic)];
        if (example.empty())
            example = to_hex(both.code.first(both.theirs.length)) + " gives " +
                      std::to_string(both.result ? both.result : both.ours.length);
    }

    insn_mode mode_;
};

void expect_no_faults(const judge& verdict) {
    for (const auto& [mnemonic, example] : verdict.faults)
        ADD_FAILURE() << mnemonic << ": " << example;
    std::cout << verdict.agreed << " lengths agree\n";
    for (const auto& [name, count] : verdict.explained)
        std::cout << count << " differ by " << name << '\n';
}

TEST(Lengths, DifferInEachOfTheKnownWays) {
    for (const known_difference& difference : known_differences) {
        judge verdict(INSN_MODE_64);
        verdict.compare(from_hex(difference.example));
        EXPECT_TRUE(verdict.explained.contains(difference.name)) << difference.name;
    }
}

TEST(Lengths, AgreeOnALargeProgram) {
    const elf_file program(read_file(LARGE_PROGRAM));
    const elf_file::section& section = program.section_named(".text");
    judge verdict(INSN_MODE_64);
    for (auto text = program.bytes_at(section.sh_offset, section.sh_size); !text.empty();) {
        const size_t length = verdict.compare(text);
        ASSERT_NE(length, 0u) << text.size() << " bytes before the end";
        text = text.subspan(length);
    }
    expect_no_faults(verdict);
    EXPECT_TRUE(verdict.explained.empty());
    EXPECT_GT(verdict.agreed, 1'000'000u);
}

// Tries every opcode after `lead`, with each of the ModRM bytes.
void sweep(judge& verdict, const byte_vector& lead, const byte_vector& modrm_bytes) {
    // As a SIB byte it asks for a displacement, and as an immediate it names a 3DNow! operation.
    constexpr u8 filler = 0x0d;
    byte_vector code = lead;
    code.resize(max_insn_length, filler);
    for (unsigned opcode = 0; opcode <= 0xff; opcode++) {
        code[lead.size()] = opcode;
        for (const u8 modrm : modrm_bytes) {
            code[lead.size() + 1] = modrm;
            verdict.compare(code);
        }
    }
}

byte_vector every_byte() {
    byte_vector bytes(256);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

// Each member of a group, on memory with a SIB byte and on two registers.
byte_vector every_group_member() {
    byte_vector bytes;
    for (u8 reg = 0; reg < 8; reg++)
        for (const u8 operand : {0x04, 0xc0, 0xc1})
            bytes.push_back(operand | reg << 3);
    return bytes;
}

class Sweep : public testing::TestWithParam<insn_mode> {
protected:
    judge verdict{GetParam()};
};

TEST_P(Sweep, LegacyMaps) {
    std::vector<std::string> prefixes = {
        "",      "66",    "f3",    "f2",    "67",    "f0",    "66 f3",
        "66 f2", "f3 66", "f2 66", "f2 f3", "f3 f2", "66 2e", "26 36 3e 64 65"};
    if (GetParam() == INSN_MODE_64)
        prefixes.insert(prefixes.end(), {"48", "66 48", "f3 48", "f2 48", "66 41"});
    for (const std::string& prefix : prefixes)
        for (const char* escape : {"", " 0f", " 0f 38", " 0f 3a"})
            sweep(verdict, from_hex(prefix + escape), every_byte());
    expect_no_faults(verdict);
    EXPECT_GT(verdict.agreed, 500'000u);
}

TEST_P(Sweep, VectorMaps) {
    constexpr u8 unextended = 0xe0, no_vvvv = 0x78;
    const byte_vector members = every_group_member();
    for (const u8 w : {0x00, 0x80}) {
        for (u8 l_and_pp = 0; l_and_pp < 8; l_and_pp++) {
            const u8 payload = w | no_vvvv | l_and_pp;
            sweep(verdict, {0xc5, payload}, members);
            for (u8 map = 0; map < 32; map++) {
                sweep(verdict, {0xc4, u8(unextended | map), payload}, members);
                sweep(verdict, {0x8f, u8(unextended | map), payload}, members);
            }
            // Each vector length, without and with a mask.
            for (u8 map = 0; map < 8; map++)
                for (const u8 last : {0x08, 0x09, 0x28, 0x29, 0x48, 0x49})
                    sweep(verdict, {0x62, u8(0xf0 | map), payload, last}, members);
        }
    }
    expect_no_faults(verdict);
    EXPECT_GT(verdict.agreed, 100'000u);
}

TEST_P(Sweep, AddressingForms) {
    // After a whole opcode, the two swept bytes are ModRM and SIB.
    for (const char* opcode : {"8b", "67 8b", "69", "67 69"})
        sweep(verdict, from_hex(opcode), every_byte());
    expect_no_faults(verdict);
    EXPECT_EQ(verdict.agreed, 4u * 256 * 256);
}

INSTANTIATE_TEST_SUITE_P(Lengths, Sweep, testing::Values(INSN_MODE_32, INSN_MODE_64),
                         [](const auto& mode) { return mode.index ? "In64Bits" : "In32Bits"; });

}  // namespace
