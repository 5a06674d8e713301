// Lookups in the opcode tables. Each gives 0 where no entry applies.
#pragma once

#include "cc_guest/decoder/attribute_word.h"

// Until this has run, every table but the one-byte map is absent. It may run again.
void insn_tables_init();

insn_attr_t inat_get_opcode_attribute(u8 opcode);

// The prefix_id of a legacy prefix byte.
int inat_get_last_prefix_id(u8 prefix);

// `opcode` is the byte after the one whose attributes are `escape`.
insn_attr_t inat_get_escape_attribute(u8 opcode, int last_prefix_id, insn_attr_t escape);

// The attributes of the member, joined with those of its opcode, `group`, less the group id.
insn_attr_t inat_get_group_attribute(u8 modrm, int last_prefix_id, insn_attr_t group);

insn_attr_t inat_get_avx_attribute(u8 opcode, u8 map, u8 pp);
insn_attr_t inat_get_xop_attribute(u8 opcode, u8 map);
