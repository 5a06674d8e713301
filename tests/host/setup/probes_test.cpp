#include <gmock/gmock.h>

#include "base/memory.h"
#include "rigs/simulated_bios.h"
#include "setup/disks.h"
#include "setup/memory_map.h"
#include "setup/params.h"

namespace {

using testing::ElementsAre;

TEST(SetupMemory, FollowsTheE820ChainAsFarAsItHolds) {
    enum ending { zero_continuation, carry, lost_signature };
    struct {
        u32 length;
        ending how;
        u8 entries;
    } cases[] = {
        {5, zero_continuation, 5},     {5, carry, 5}, {0, carry, 0}, {5, lost_signature, 0},
        {200, zero_continuation, 128},
    };
    for (const auto& chain : cases) {
        sim::bios_machine machine;
        machine.on(bios_system, 0xe820, [&](bios_reg_frame& frame) {
            ASSERT_EQ(frame.edx, 0x534d4150U);
            ASSERT_EQ(frame.ecx, 20U);
            const u32 index = frame.ebx >> 16;
            auto& entry = machine.buffer<boot_e820_entry>(frame.es, frame.di);
            entry.addr = index * GiB;
            if (index == 0)
                entry.type = e820_type::nvs;

            const bool past_end = index == chain.length;
            const bool last = index + 1 == chain.length && chain.how == zero_continuation;
            frame = {.ebx = last ? 0 : (index + 1) << 16,
                     .eax = past_end ? 0 : frame.edx,
                     .eflags = past_end && chain.how == carry};
        });
        probe_memory_layout();

        EXPECT_EQ(setup_params.e820_entries, chain.entries);
        for (u64 address = 0; const boot_e820_entry& entry : e820_map_of(setup_params)) {
            EXPECT_EQ(u64{entry.addr}, std::exchange(address, address + GiB));
            EXPECT_TRUE(entry.type == e820_type::nvs);
        }
    }
}

TEST(SetupMemory, StoresTheOlderSizes) {
    struct {
        u16 ax, bx, cx, dx;
        bool fails;
        u32 kib;
    } cases[] = {
        {0x3c00, 0xffff, 0, 0, false, 0x3c00 + 0xffff * 64},
        {1, 1, 0x3c00, 2, false, 0x3c00 + 128},
        {0x3800, 100, 0, 0, false, 0x3800},
        {0x3c01, 100, 0, 0, false, 0},
        {0x3c00, 100, 0, 0, true, 0},
    };
    for (const auto& answer : cases) {
        sim::bios_machine machine;
        machine.on(bios_system, 0xe801, [&](bios_reg_frame& frame) {
            frame = {.ebx = answer.bx,
                     .edx = answer.dx,
                     .ecx = answer.cx,
                     .eax = answer.ax,
                     .eflags = answer.fails};
        });
        machine.on(bios_system, 0x8800,
                   [](bios_reg_frame& frame) { frame = {.eax = 1234, .eflags = 1}; });
        probe_memory_layout();
        EXPECT_EQ(u32{setup_params.alt_mem_k}, answer.kib);
        EXPECT_EQ(u16{setup_params.screen_info.ext_mem_k}, 1234);
    }
}

struct disk {
    bool extensions = true;
    u16 sector_size = 512;
    u16 magic = 0xaa55;
};

// Each disk's signature is its drive number.
void attach_disks(sim::bios_machine& machine, const std::vector<disk>& disks) {
    const auto on = [&](u16 function, auto answer) {
        machine.on(bios_disk, function, [=](bios_reg_frame& frame) {
            if (const size_t index = frame.dl - 0x80; index < disks.size())
                answer(frame, disks[index]);
            else
                frame.eflags |= bios_reg_frame::carry_flag;
        });
    };
    on(0x4100, [](bios_reg_frame& frame, disk drive) {
        if (drive.extensions && frame.bx == 0x55aa)
            frame = {.ebx = 0xaa55, .ecx = 7, .eax = 0x3000};
    });
    on(0x4800, [&machine](bios_reg_frame& frame, disk drive) {
        auto& params = machine.buffer<edd_device_params>(frame.ds, frame.si);
        EXPECT_EQ(u16{params.length}, 74);
        params.bytes_per_sector = drive.sector_size;
    });
    on(0x0800, [](bios_reg_frame& frame, disk) {
        EXPECT_EQ((far_pointer{frame.di, frame.es}.linear()), 0U);
        frame = {.edx = 0x0f01, .ecx = 0x34bf};
    });
    on(0x0201, [](bios_reg_frame& frame, disk drive) {
        const u32 buffer = far_pointer{frame.bx, frame.es}.linear();
        const u32 heap = machine::linear_address_of(sim::bios_machine::program_end);
        EXPECT_EQ(buffer % drive.sector_size, 0U);
        EXPECT_LT(buffer - heap, drive.sector_size);
        store(pointer_to(buffer + 0x1b8), u32{frame.dl});
        store(pointer_to(buffer + 0x1fe), drive.magic);
    });
}

TEST(SetupDisks, StoresSixRecordsAndEverySignature) {
    sim::bios_machine machine;
    attach_disks(machine, {{.sector_size = 4096},
                           {.extensions = false},
                           {.magic = 0},
                           {.sector_size = 520},
                           {},
                           {},
                           {},
                           {},
                           {.magic = 0}});
    machine.start_program();
    probe_disk_params();

    std::vector<u8> drives;
    for (const edd_info& record : std::span(setup_params.eddbuf, setup_params.eddbuf_entries))
        drives.push_back(record.device);
    EXPECT_THAT(drives, ElementsAre(0x80, 0x82, 0x83, 0x84, 0x85, 0x86));

    const edd_info& first = setup_params.eddbuf[0];
    EXPECT_THAT((std::array<int, 6>{first.version, first.interface_support,
                                    first.legacy_max_cylinder, first.legacy_max_head,
                                    first.legacy_sectors_per_track, first.params.bytes_per_sector}),
                ElementsAre(0x30, 7, 0x234, 15, 63, 4096));

    EXPECT_EQ(setup_params.edd_mbr_sig_buf_entries, 8);
    EXPECT_THAT((load<std::array<u32, 10>>(setup_params.edd_mbr_sig_buffer)),
                ElementsAre(0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0));
}

TEST(SetupDisks, ReadsASectorOnlyIfAllOfItFitsTheHeap) {
    constexpr u32 setup_base = sim::bios_machine::setup_segment * paragraph_size;
    for (const u16 size : {512, 4096}) {
        for (const u16 missing : {0, 1}) {
            SCOPED_TRACE(testing::Message() << missing << " of " << size << " bytes missing");
            sim::bios_machine machine;
            const u32 buffer = align_up<u32>(setup_base + machine.program_end, size);
            const u32 heap_end = buffer + size - missing;
            machine.header.heap_end_ptr = heap_end - setup_base;
            sim::physical_byte(heap_end) = 0xa5;
            attach_disks(machine, {{.sector_size = size}});
            machine.start_program();
            probe_disk_params();
            EXPECT_EQ(setup_params.edd_mbr_sig_buf_entries, missing == 0);
            EXPECT_EQ(sim::physical_byte(heap_end), 0xa5);
        }
    }
}

TEST(SetupDisks, ObeysTheOptions) {
    struct {
        const char* cmdline;
        int records, signatures;
        bool speaks;
    } cases[] = {
        {"edd=off", 0, 0, false},        {"edd=skipmbr", 1, 0, true},
        {"edd=skip quiet", 1, 0, false}, {"edd=off edd=on", 1, 1, true},
        {"edd=offline", 1, 1, true},
    };
    for (const auto& [cmdline, records, signatures, speaks] : cases) {
        SCOPED_TRACE(cmdline);
        sim::bios_machine machine(cmdline);
        attach_disks(machine, {disk{}});
        machine.start_program();
        probe_disk_params();
        EXPECT_EQ(setup_params.eddbuf_entries, records);
        EXPECT_EQ(setup_params.edd_mbr_sig_buf_entries, signatures);
        EXPECT_EQ(!machine.screen.empty(), speaks);
    }
}

}  // namespace
