#include "rigs/confidential/trap_sites.h"

#include <algorithm>
#include <map>

#include <Zydis/Zydis.h>

namespace {

// Each is encoded alike in 32-bit and 64-bit code.
std::optional<trap_site> fixed_trap_at(std::span<const u8> image, u64 offset) {
    static const std::pair<byte_vector, trap> encodings[] = {
        {{0x0f, 0xa2}, trap::cpuid},
        {{0x0f, 0x31}, trap::rdtsc},
        {{0x0f, 0x32}, trap::rdmsr},
        {{0x0f, 0x30}, trap::wrmsr},
        {{0xf4}, trap::hlt},
        {{0xf3, 0x0f, 0x01, 0xd9}, trap::vmgexit},
        {{0xf2, 0x0f, 0x01, 0xff}, trap::pvalidate},
        {{0xf3, 0x0f, 0x01, 0xfe}, trap::rmpadjust},
        {{0x66, 0x0f, 0x01, 0xcc}, trap::tdcall},
    };
    for (const auto& [bytes, kind] : encodings)
        if (std::ranges::equal(image.subspan(offset, std::min(bytes.size(), image.size() - offset)),
                               bytes))
            return trap_site{offset, bytes.size(), kind};
    return std::nullopt;
}

std::optional<ZydisDecodedInstruction> decode(std::span<const u8> bytes) {
    ZydisDecoder decoder;
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    ZydisDecodedInstruction instruction;
    const ZyanStatus status =
        ZydisDecoderDecodeInstruction(&decoder, nullptr, bytes.data(), bytes.size(), &instruction);
    return ZYAN_SUCCESS(status) ? std::optional(instruction) : std::nullopt;
}

bool accesses_port(const ZydisDecodedInstruction& instruction) {
    return instruction.meta.category == ZYDIS_CATEGORY_IO ||
           instruction.meta.category == ZYDIS_CATEGORY_IOSTRINGOP;
}

bool writes_cr0_or_cr4(const ZydisDecodedInstruction& instruction) {
    return instruction.opcode_map == ZYDIS_OPCODE_MAP_0F && instruction.opcode == 0x22 &&
           (instruction.raw.modrm.reg == 0 || instruction.raw.modrm.reg == 4);
}

std::optional<trap_site> trap_at(std::span<const u8> code, u64 offset) {
    const auto instruction = decode(code.subspan(offset));
    if (instruction && accesses_port(*instruction))
        return trap_site{offset, instruction->length, trap::port_access};
    if (instruction && writes_cr0_or_cr4(*instruction))
        return trap_site{offset, instruction->length, trap::control_write};
    return fixed_trap_at(code, offset);
}

}  // namespace

std::vector<trap_site> find_trap_sites_in_assembly(std::span<const u8> code) {
    std::vector<trap_site> sites;
    for (u64 offset = 0; offset < code.size(); ++offset)
        if (const auto site = trap_at(code, offset))
            sites.push_back(*site);
    return sites;
}

std::vector<trap_site> find_trap_sites(const elf_file& image) {
    std::map<u64, u64> compiled_ends;
    for (const elf_file::symbol& symbol : image.symbols())
        if (GELF_ST_TYPE(symbol.st_info) == STT_FUNC)
            compiled_ends[symbol.st_value] = symbol.st_value + symbol.st_size;

    const byte_vector bytes = image.memory_image();
    std::vector<trap_site> sites;
    for (const elf_file::section& section : image.sections()) {
        if (!(section.sh_flags & SHF_EXECINSTR))
            continue;
        u64 compiled_end = 0;
        for (u64 offset = section.sh_addr; offset < section.sh_addr + section.sh_size;) {
            if (compiled_ends.contains(offset))
                compiled_end = compiled_ends[offset];
            if (const auto site = trap_at(bytes, offset))
                sites.push_back(*site);
            // Assembly mixes the modes, so there any byte may start an instruction.
            offset +=
                offset < compiled_end ? decode(std::span(bytes).subspan(offset)).value().length : 1;
        }
    }
    return sites;
}
