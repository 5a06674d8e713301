#include "cc_guest/decoder/attributes.h"

#include "cc_guest/decoder/opcode_maps.h"

namespace {

using opcode_maps::groups, opcode_maps::maps, opcode_maps::one_byte;

constexpr size_t opcodes_per_map = 256;
constexpr size_t members_per_group = 8;
constexpr size_t escape_id_count = 4;
constexpr size_t group_id_count = 32;

constexpr auto primary_attr_table = opcode_maps::expand<opcodes_per_map>(one_byte, prefix_id::none);

constexpr auto all_words = opcode_maps::palette_of({maps, groups});
constexpr auto words = all_words.trimmed<all_words.size>();
constexpr auto map_tables = pack<opcodes_per_map, count_tables(maps)>(maps, all_words);
constexpr auto group_tables = pack<members_per_group, count_tables(groups)>(groups, all_words);
static_assert(map_tables.size() == 30 && group_tables.size() == 36);

// A table's entries are positions in `words`. Null for an absent table.
using table = const u8*;
using table_versions = table[prefix_id::count];

// Filled at run time, because nothing relocates the image.
table_versions escape_attr_tables[escape_id_count];
table_versions group_attr_tables[group_id_count];
table_versions avx_attr_tables[map_number::count];
table xop_attr_tables[map_number::count - map_number::first_xop];

insn_attr_t entry_of(table entries, u8 index) {
    return entries ? words[entries[index]] : 0;
}

insn_attr_t entry_for_prefix(const table_versions& versions, u8 index, int last_prefix_id) {
    const insn_attr_t entry = entry_of(versions[prefix_id::none], index);
    return entry & attr::variant ? entry_of(versions[last_prefix_id], index) : entry;
}

}  // namespace

void insn_tables_init() {
    for (const auto& [map, version, entries] : map_tables) {
        if (map < escape_id_count)
            escape_attr_tables[map][version] = entries.data();
        if (map < map_number::first_xop)
            avx_attr_tables[map][version] = entries.data();
        else
            xop_attr_tables[map - map_number::first_xop] = entries.data();
    }
    for (const auto& [id, version, entries] : group_tables)
        group_attr_tables[id][version] = entries.data();
}

insn_attr_t inat_get_opcode_attribute(u8 opcode) {
    return primary_attr_table[opcode];
}

int inat_get_last_prefix_id(u8 prefix) {
    static_assert(u8(prefix_class::operand_size) == prefix_id::p66 &&
                  u8(prefix_class::repe) == prefix_id::pf3 &&
                  u8(prefix_class::repne) == prefix_id::pf2);
    const int id = attr::prefix.of(primary_attr_table[prefix]);
    return id < prefix_id::count ? id : prefix_id::none;
}

insn_attr_t inat_get_escape_attribute(u8 opcode, int last_prefix_id, insn_attr_t escape) {
    return entry_for_prefix(escape_attr_tables[escape_of(escape)], opcode, last_prefix_id);
}

insn_attr_t inat_get_group_attribute(u8 modrm, int last_prefix_id, insn_attr_t group) {
    const u8 reg = bit_field(modrm, 5, 3);
    const insn_attr_t common = group & ~attr::group.mask();
    return common | entry_for_prefix(group_attr_tables[group_of(group)], reg, last_prefix_id);
}

insn_attr_t inat_get_avx_attribute(u8 opcode, u8 map, u8 pp) {
    if (map >= map_number::count || pp >= prefix_id::count)
        return 0;
    // In a group it is the members that depend on pp.
    const insn_attr_t entry = entry_of(avx_attr_tables[map][prefix_id::none], opcode);
    return group_of(entry) ? entry : entry_of(avx_attr_tables[map][pp], opcode);
}

insn_attr_t inat_get_xop_attribute(u8 opcode, u8 map) {
    if (map < map_number::first_xop || map >= map_number::count)
        return 0;
    return entry_of(xop_attr_tables[map - map_number::first_xop], opcode);
}
