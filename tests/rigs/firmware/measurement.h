// The simulated firmware's TPM, or a confidential guest's measurement registers.
#pragma once

#include "rigs/firmware/firmware.h"

namespace sim {

// Installs itself, and must outlive its use.
class measurer {
public:
    enum class kind { tpm, confidential };

    // The register that a confidential guest has in place of a PCR.
    static constexpr u32 register_for(u32 pcr) { return pcr + 100; }

    struct measurement {
        bytes data;
        bytes record;
    };

    measurer(firmware& owner, kind which);
    measurer(const measurer&) = delete;

    void install_final_events(u64 count, const std::vector<bytes>& events);

    std::vector<measurement> measurements;
    // The events of each format that the firmware has.
    std::map<u32, std::vector<bytes>> logs;

private:
    efi_status get_event_log(arguments& in);

    firmware& owner_;
    kind kind_;
};

// Events. The header names SHA-1 and SHA-256.
bytes old_style_event(u32 type, const bytes& data);
bytes agile_header(std::string_view signature = "Spec ID Event03");
bytes agile_event(size_t data_size, u32 type = 6, const std::vector<u16>& algorithms = {4, 11});

}  // namespace sim
