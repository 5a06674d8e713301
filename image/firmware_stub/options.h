// The stub's own command-line options.
#pragma once

#include "formats/uefi_status.h"

extern bool stub_opt_nokaslr;
extern bool stub_opt_noinitrd;
extern bool stub_opt_no5lvl;
extern int stub_opt_mem_encrypt;  // 1 for "on", -1 for "off", 0 when not given.
extern bool stub_opt_nochunk;
extern bool stub_opt_novamap;
extern bool stub_opt_disable_pci_dma;

// Sets the flags above, stub_opt_nosoftreserve, the log level and efifb_request. `cmdline` may be
// null.
efi_status parse_cmdline_switches(const char* cmdline);
