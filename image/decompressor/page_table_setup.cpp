#include "decompressor/page_table_setup.h"

#include "cc_guest/sev/cc_blob.h"
#include "cc_guest/sev/snp_features.h"
#include "formats/setup_data.h"
#include "machine/long_mode.h"
#include "paging/boot_tables.h"
#include "runtime/boot_params.h"
#include "runtime/cmdline.h"
#include "runtime/image_layout.h"

namespace {

void map(memory_region region) {
    ident_map_range(region.start, region.end());
}

}  // namespace

void setup_boot_page_tables(boot_params& params) {
    open_boot_tables();

    active_boot_params = &params;
    map(running_image());
    map(region_of(params));
    map({cmdline_address(), cmdline_capacity});
    machine::write_cr3(map_snp_boot_data(boot_top_table));

    // Only now can a fault be served. A 64-bit loader need not have mapped its nodes, unless the
    // processor offers SEV: detect_mem_encryption has then read them already.
    for (const setup_data& node : setup_data_list(params))
        map(node.region());

    enforce_snp_features();
}
