// The boot protocol's list of extra records, which hangs on boot_params.
#pragma once

#include "formats/boot_protocol.h"

enum setup_type : u32 {
    setup_type_e820_extension = 1,
    setup_type_pci_rom = 3,
    setup_type_efi_tables = 4,
    setup_type_apple_properties = 5,
    setup_type_cc_blob = 7,
    setup_type_highest = 10,
    setup_type_indirect = 0x80000000,
};

// The head of a node; `len` bytes of data follow it.
struct [[gnu::packed]] setup_data {
    u64 next;
    setup_type type;
    u32 len;

    memory_region region() const { return {address_of(this), sizeof *this + len}; }

    template <typename T = u8>
    T* data() const {
        return pointer_to<T>(address_of(this) + sizeof *this);
    }
};
static_assert(offsetof(setup_data, next) == 0);
static_assert(offsetof(setup_data, type) == 8);
static_assert(offsetof(setup_data, len) == 12);
static_assert(sizeof(setup_data) == 16);

// The data of a setup_type_indirect node.
struct [[gnu::packed]] setup_indirect {
    setup_type type;
    u32 reserved;
    u64 len;
    u64 addr;
};
static_assert(offsetof(setup_indirect, type) == 0);
static_assert(offsetof(setup_indirect, len) == 8);
static_assert(offsetof(setup_indirect, addr) == 16);
static_assert(sizeof(setup_indirect) == 24);

// The data of a setup_type_efi_tables node.
struct [[gnu::packed]] efi_setup_data {
    u64 fw_vendor;
    u64 __unused;
    u64 tables;
    u64 smbios;
    u64 reserved[8];
};
static_assert(offsetof(efi_setup_data, tables) == 16);
static_assert(sizeof(efi_setup_data) == 96);

struct pci_location {
    u64 segment;
    u64 bus;
    u64 device;
    u64 function;
};

// A setup_type_pci_rom node, up to its `pcilen` bytes of ROM.
struct pci_setup_rom {
    setup_data data;
    u16 vendor;
    u16 devid;
    u32 padding;
    u64 pcilen;
    pci_location location;

    u8* romdata() const { return pointer_to<u8>(address_of(this + 1)); }
};
static_assert(offsetof(pci_setup_rom, vendor) == 16);
static_assert(offsetof(pci_setup_rom, devid) == 18);
static_assert(offsetof(pci_setup_rom, pcilen) == 24);
static_assert(offsetof(pci_setup_rom, location.segment) == 32);
static_assert(offsetof(pci_setup_rom, location.bus) == 40);
static_assert(offsetof(pci_setup_rom, location.device) == 48);
static_assert(offsetof(pci_setup_rom, location.function) == 56);
static_assert(sizeof(pci_setup_rom) == 64);

// The nodes of a block, as a range.
class setup_data_list {
public:
    struct iterator {
        u64 address;

        setup_data& operator*() const { return *pointer_to<setup_data>(address); }
        void operator++() { address = (**this).next; }
        bool operator==(const iterator&) const = default;
    };

    explicit setup_data_list(const boot_params& params) : head_(params.hdr.setup_data) {}

    iterator begin() const { return {head_}; }
    iterator end() const { return {0}; }

    const setup_data* first_of_type(setup_type type) const {
        for (const setup_data& node : *this)
            if (node.type == type)
                return &node;
        return nullptr;
    }

private:
    u64 head_;
};

inline void append_setup_data(boot_params& params, setup_data& node) {
    setup_data* last = nullptr;
    for (setup_data& listed : setup_data_list(params))
        last = &listed;
    if (last)
        last->next = address_of(&node);
    else
        params.hdr.setup_data = address_of(&node);
}
