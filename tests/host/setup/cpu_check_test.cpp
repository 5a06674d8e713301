#include <gtest/gtest.h>

#include "base/memory.h"
#include "rigs/simulated_bios.h"
#include "setup/cpu_check.h"

namespace {

using enum cpu_feature;
using sim::pc;

const std::string heading = "This kernel requires the following features not present on the CPU:\n";

void install_cpu(const char* vendor, u32 signature, u32 hidden_features,
                 bool has_long_mode = true) {
    pc.cpuid[0] = {1, load<u32>(vendor), load<u32>(vendor + 8), load<u32>(vendor + 4)};
    pc.cpuid[1] = {.eax = signature, .edx = 0x07008161 & ~hidden_features};
    pc.cpuid[cpuid_extended_max] = {cpuid_extended_features};
    pc.cpuid[cpuid_extended_features] = {.edx = has_long_mode ? mask_of(long_mode) : 0};
}

TEST(SetupCpuCheck, SaysWhatIsLacking) {
    const std::string too_old = "This kernel requires an x86-64 CPU, but only detected an ";
    struct {
        const char* vendor;
        u32 signature, hidden;
        bool has_long_mode;
        std::string report;
    } cases[] = {
        {"GenuineIntel", 0x6f0, 0, true, ""},
        {"GenuineIntel", 0xf20, 0, false, too_old + "i686 CPU.\n"},
        {"AuthenticAMD", 0x580, mask_of(sse), false, too_old + "i586 CPU.\n"},
        {"GenuineIntel", 0x6f0, ~0U, true, heading + "fpu msr pae cx8 cmov fxsr sse sse2 \n"},
        // No repair is tried on these: their registers do not exist, and a read would abort.
        {"AuthenticAMD", 0xf00, mask_of(sse) | mask_of(cmov), true, heading + "cmov sse \n"},
        {"CentaurHauls", 0x650, mask_of(cx8), true, heading + "cx8 \n"},
    };
    for (const auto& [vendor, signature, hidden, has_long_mode, report] : cases) {
        sim::bios_machine machine;
        install_cpu(vendor, signature, hidden, has_long_mode);
        EXPECT_EQ(setup_check_cpu(), report.empty() ? 0 : -1);
        EXPECT_EQ(machine.screen, report);
    }

    sim::bios_machine without_leaves;
    EXPECT_EQ(setup_check_cpu(), -1);
    EXPECT_EQ(without_leaves.screen, too_old + "i486 CPU.\n");
}

TEST(SetupCpuCheck, BringsOutHiddenFeatures) {
    struct {
        const char* vendor;
        u32 signature, hidden, msr_index;
        u64 before, revealing, after;
    } cases[] = {
        {"AuthenticAMD", 0xf00, mask_of(sse) | mask_of(sse2), 0xc0010015, 0x1'0000'8001,
         0x1'0000'0001, 0x1'0000'0001},
        // Model 0x10, by the extended field. Its CPUID never admits to the feature.
        {"CentaurHauls", 0x10600, mask_of(cx8), 0x1107, 0x100, all_ones, 0x182},
        {"GenuineTMx86", 0x540, mask_of(cx8) | mask_of(cmov), 0x80860004, 0x7'0000'0001,
         0x7'ffff'ffff, 0x7'0000'0001},
    };
    for (const auto& cpu : cases) {
        sim::bios_machine machine;
        install_cpu(cpu.vendor, cpu.signature, cpu.hidden);
        pc.msrs[cpu.msr_index] = cpu.before;
        pc.on_msr_write = [&](u32, u64 value) {
            install_cpu(cpu.vendor, cpu.signature, value == cpu.revealing ? 0 : cpu.hidden);
        };
        EXPECT_EQ(setup_check_cpu(), 0) << cpu.vendor << ": " << machine.screen;
        EXPECT_EQ(pc.msrs[cpu.msr_index], cpu.after) << cpu.vendor;
    }
}

TEST(SetupCpuCheck, ForcesPaeOnAPentiumMOnlyWhenAsked) {
    struct {
        u32 signature;
        const char* cmdline;
        bool forced;
        const char* message;
    } cases[] = {
        {0x690, "forcepae", true, "WARNING: Forcing PAE in CPU flags\n"},
        {0x6d0, "", false,
         "WARNING: PAE disabled. Use parameter 'forcepae' to enable at your own risk!\n"},
        {0x6b0, "forcepae", false, ""},
    };
    for (const auto& [signature, cmdline, forced, message] : cases) {
        sim::bios_machine machine(cmdline);
        machine.start_program();
        install_cpu("GenuineIntel", signature, mask_of(pae), false);
        setup_probe_cpu();
        repair_basic_features();
        EXPECT_EQ(setup_cpu_info.features.has(pae), forced);
        EXPECT_EQ(machine.screen, message);
        EXPECT_EQ(setup_check_cpu(), -1);
    }
}

}  // namespace
