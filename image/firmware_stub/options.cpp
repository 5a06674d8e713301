#include "firmware_stub/options.h"

#include <string_view>

#include "base/c_library.h"
#include "base/text.h"
#include "firmware_stub/efifb_option.h"
#include "firmware_stub/log.h"
#include "firmware_stub/memory.h"
#include "formats/boot_protocol.h"
#include "runtime/soft_reserve.h"

bool stub_opt_nokaslr;
bool stub_opt_noinitrd;
bool stub_opt_no5lvl;
int stub_opt_mem_encrypt;
bool stub_opt_nochunk;
bool stub_opt_novamap;
bool stub_opt_disable_pci_dma;

namespace {

void apply_mem_encrypt(const char* list) {
    if (parse_option_str(list, "on"))
        stub_opt_mem_encrypt = 1;
    else if (parse_option_str(list, "off"))
        stub_opt_mem_encrypt = -1;
}

void apply_efi(const char* list) {
    stub_opt_nochunk = parse_option_str(list, "nochunk");
    stub_opt_novamap |= parse_option_str(list, "novamap");
    stub_opt_nosoftreserve = parse_option_str(list, "nosoftreserve");
    if (parse_option_str(list, "disable_early_pci_dma"))
        stub_opt_disable_pci_dma = true;
    if (parse_option_str(list, "no_disable_early_pci_dma"))
        stub_opt_disable_pci_dma = false;
    if (parse_option_str(list, "debug"))
        stub_log_level = log_level::debug;
}

bool apply_option(std::string_view name, const char* value) {
    if (name == "nokaslr")
        stub_opt_nokaslr = true;
    else if (name == "quiet")
        stub_log_level = log_level::quiet;
    else if (name == "noinitrd")
        stub_opt_noinitrd = true;
    else if (name == "no5lvl")
        stub_opt_no5lvl = true;
    else if (name == "mem_encrypt" && value)
        apply_mem_encrypt(value);
    else if (name == "efi" && value)
        apply_efi(value);
    else if (name == "video" && value && skip_prefix(value, "efifb:"))
        parse_efifb_spec(value);
    return true;
}

}  // namespace

efi_status parse_cmdline_switches(const char* cmdline) {
    if (!cmdline)
        return efi_status::success;

    // Parsing cuts the line up, and the core needs it whole.
    const size_t length = strnlen(cmdline, cmdline_capacity - 1);
    pool_block<char> copy;
    if (const efi_status status = copy.allocate(memory_type::loader_data, length + 1);
        failed(status))
        return status;
    memcpy(copy.get(), cmdline, length);
    copy.get()[length] = '\0';

    for_each_option(copy.get(), apply_option);
    return efi_status::success;
}
