#include <gtest/gtest.h>

#include "base/errors.h"
#include "fixtures.h"
#include "runtime/firmware_tables.h"

namespace {

constexpr efi_guid wanted = make_guid("01234567-89ab-cdef-0123-456789abcdef");
constexpr efi_guid nearly = make_guid("01234567-89ab-cdef-0123-456789abcdee");

template <typename Word>
void expect_first_match_found(firmware_kind kind, Word table) {
    sim::decompressor pc;
    put_firmware_tables<Word>(pc.params, {{nearly, 1}, {wanted, table}, {wanted, 3}});
    EXPECT_EQ(efi_boot_kind(pc.params), kind);

    u64 address = 0;
    u32 count = 0;
    ASSERT_EQ(efi_config_table_location(pc.params, &address, &count), 0);
    EXPECT_EQ(count, 3U);
    EXPECT_EQ(efi_config_lookup(pc.params, address, count, wanted), table);
    EXPECT_EQ(efi_config_lookup(pc.params, address, 1, wanted), 0U);
}

TEST(FirmwareTables, AreFoundInBothWidths) {
    expect_first_match_found<u64>(firmware_kind::efi64, 0x123456789a);
    expect_first_match_found<u32>(firmware_kind::efi32, 0xfedcba98);
}

TEST(FirmwareTables, TheFirstNodeReplacesTheArrayOf64BitFirmware) {
    constexpr u64 replacement = 5 * GiB;
    struct {
        bool is_64bit;
        u64 in_first_node;
        u64 expected;
    } cases[] = {
        {true, replacement, replacement},
        {true, 0, config_tables_address},
        {false, replacement, config_tables_address},
    };
    for (const auto& [is_64bit, in_first_node, expected] : cases) {
        sim::decompressor pc;
        if (is_64bit)
            put_firmware_tables<u64>(pc.params, {});
        else
            put_firmware_tables<u32>(pc.params, {});
        const auto push = [&](u64 node, setup_type type, u64 tables) {
            push_node(pc.params, node, type, sizeof(efi_setup_data))
                .data<efi_setup_data>()
                ->tables = tables;
        };
        push(3 * MiB, setup_type_efi_tables, 6 * GiB);
        push(2 * MiB, setup_type_efi_tables, in_first_node);
        push(1 * MiB, setup_type_pci_rom, 7 * GiB);

        u64 address = 0;
        u32 count = 0;
        EXPECT_EQ(efi_config_table_location(pc.params, &address, &count), 0);
        EXPECT_EQ(address, expected);
    }
}

TEST(FirmwareTables, NeedASignatureAndASystemTable) {
    sim::decompressor pc;
    put_firmware_tables<u64>(pc.params, {{wanted, 1}});
    u64 address = 0;
    u32 count = 0;
    EXPECT_EQ(efi_config_table_location(pc.params, nullptr, &count), error_invalid);
    EXPECT_EQ(efi_config_table_location(pc.params, &address, nullptr), error_invalid);

    boot_params other = pc.params;
    other.efi_info.efi_loader_signature = signature("EL65");
    EXPECT_EQ(efi_boot_kind(other), firmware_kind::none);
    EXPECT_EQ(efi_config_table_location(other, &address, &count), error_invalid);
    EXPECT_EQ(efi_config_lookup(other, config_tables_address, 1, wanted), 0U);

    pc.params.efi_info.efi_systab = 0;
    EXPECT_EQ(efi_config_table_location(pc.params, &address, &count), error_invalid);
    pc.params.efi_info.efi_systab_hi = 1;
    EXPECT_EQ(efi_systab_address(pc.params), 4 * GiB);
}

}  // namespace
