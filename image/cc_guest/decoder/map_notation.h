// The notation of the opcode maps, and its translation into tables at compile time. There are few
// distinct attribute words, so a table holds one byte for each opcode: a position in their list.
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

#include "cc_guest/decoder/attribute_word.h"

namespace opcode_maps {

struct opcode_range {
    u8 first, last;

    consteval opcode_range(u8 only) : first(only), last(only) {}
    consteval opcode_range(u8 from, u8 to) : first(from), last(to) {}
};

// The selecting prefixes that a row holds for. An opcode with `np` rows alone has no variants:
// its entry then holds whatever legacy prefix comes before it.
using prefix_set = u8;
inline constexpr prefix_set np = bit(prefix_id::none);
inline constexpr prefix_set p66 = bit(prefix_id::p66);
inline constexpr prefix_set pf3 = bit(prefix_id::pf3);
inline constexpr prefix_set pf2 = bit(prefix_id::pf2);
inline constexpr prefix_set any = np | p66 | pf3 | pf2;

// Where rows overlap, their attributes add up.
struct row {
    opcode_range opcodes;
    prefix_set prefixes;
    insn_attr_t attributes;

    // What it adds to the table of one prefix id.
    constexpr insn_attr_t share_in(u8 version) const {
        const bool announces_variant = version == prefix_id::none && prefixes != np;
        return (prefixes & bit(version) ? attributes : 0) | (announces_variant ? attr::variant : 0);
    }
};

// An opcode map, or a group, whose "opcodes" are the values of the ModRM reg field.
struct numbered_rows {
    u8 number;
    std::span<const row> rows;

    constexpr bool has_table(u8 version) const {
        return std::ranges::any_of(rows, [=](row line) { return line.share_in(version); });
    }
};
using map_list = std::span<const numbered_rows>;

template <size_t Entries>
constexpr auto expand(std::span<const row> rows, u8 version) {
    std::array<insn_attr_t, Entries> table{};
    for (const row& line : rows)
        for (unsigned opcode = line.opcodes.first; opcode <= line.opcodes.last; opcode++)
            table[opcode] |= line.share_in(version);
    return table;
}

constexpr void for_each_table(map_list list, auto visit) {
    for (const numbered_rows& map : list)
        for (u8 version = 0; version < prefix_id::count; version++)
            if (map.has_table(version))
                visit(map, version);
}

consteval size_t count_tables(map_list list) {
    size_t count = 0;
    for_each_table(list, [&](const numbered_rows&, u8) { count++; });
    return count;
}

// The distinct attribute words, as many as a byte can tell apart.
struct palette {
    static constexpr size_t capacity = 256;

    std::array<insn_attr_t, capacity> words{};
    size_t size = 0;

    constexpr size_t position_of(insn_attr_t word) const {
        return std::find(words.begin(), words.begin() + size, word) - words.begin();
    }

    template <size_t Size>
    consteval auto trimmed() const {
        std::array<insn_attr_t, Size> used{};
        std::copy_n(words.begin(), Size, used.begin());
        return used;
    }
};

consteval palette palette_of(std::initializer_list<map_list> lists) {
    palette found;
    for (const map_list list : lists) {
        for_each_table(list, [&](const numbered_rows& map, u8 version) {
            for (const insn_attr_t word : expand<palette::capacity>(map.rows, version))
                if (found.position_of(word) == found.size)
                    found.words[found.size++] = word;
        });
    }
    return found;
}

template <size_t Entries>
struct packed_table {
    u8 number;
    u8 version;
    std::array<u8, Entries> entries;
};

template <size_t Entries, size_t Count>
consteval auto pack(map_list list, const palette& known) {
    std::array<packed_table<Entries>, Count> tables{};
    auto next = tables.begin();
    for_each_table(list, [&](const numbered_rows& map, u8 version) {
        *next = {map.number, version};
        std::ranges::transform(expand<Entries>(map.rows, version), next++->entries.begin(),
                               [&](insn_attr_t word) { return known.position_of(word); });
    });
    return tables;
}

}  // namespace opcode_maps
