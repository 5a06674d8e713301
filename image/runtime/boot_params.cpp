#include "runtime/boot_params.h"

#include "base/c_library.h"
#include "base/storage.h"

SURVIVES_MOVE boot_params* active_boot_params = nullptr;

namespace {

struct field_range {
    u32 start;
    u32 len;
};

#define FIELD(name) (field_range{offsetof(boot_params, name), sizeof(boot_params::name)})

constexpr field_range boot_params_to_save[] = {
    FIELD(screen_info),
    FIELD(apm_bios_info),
    FIELD(tboot_addr),
    FIELD(ist_info),
    FIELD(hd0_info),
    FIELD(hd1_info),
    FIELD(sys_desc_table),
    FIELD(olpc_ofw_header),
    FIELD(efi_info),
    FIELD(alt_mem_k),
    FIELD(scratch),
    FIELD(e820_entries),
    FIELD(eddbuf_entries),
    FIELD(edd_mbr_sig_buf_entries),
    FIELD(edd_mbr_sig_buffer),
    FIELD(secure_boot),
    FIELD(hdr),
    FIELD(e820_table),
    FIELD(eddbuf),
    FIELD(cc_blob_address),
};

#undef FIELD

USED_BEFORE_MOVE u8 scrub_buffer[sizeof(boot_params)];

}  // namespace

void sanitize_boot_params(boot_params& params) {
    if (params.sentinel == 0)
        return;

    auto* block = reinterpret_cast<u8*>(&params);
    memset(scrub_buffer, 0, sizeof scrub_buffer);
    for (const auto& [start, len] : boot_params_to_save)
        memcpy(scrub_buffer + start, block + start, len);
    memcpy(block, scrub_buffer, sizeof scrub_buffer);
}
