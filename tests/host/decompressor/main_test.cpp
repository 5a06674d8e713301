#include <gmock/gmock.h>

#include "decompressor/main.h"
#include "rigs/simulated_image.h"
#include "runtime/console.h"
#include "runtime/encryption.h"

namespace {

constexpr u64 output = 16 * MiB;

TEST(DecompressorMain, SetsTheFlagsThatTheCoreReads) {
    const std::pair<const char*, bool> cases[] = {
        {"mem_encrypt=on", true},
        {"mem_encrypt=off mem_encrypt=on", true},
        {"mem_encrypt=on mem_encrypt=off mem_encrypt=on", false},
        {"mem_encrypt=onx", false},
    };
    for (const auto& [options, requested] : cases) {
        sim::decompressor pc("nokaslr " + std::string(options));
        sim::tiny_core{}.pack();
        pc.params.hdr.loadflags = 0xff;
        EXPECT_EQ(decompressor_main(pc.params, output), output + sim::tiny_core::entry_offset);
        EXPECT_EQ(pc.params.hdr.loadflags, 0xfd);
        EXPECT_EQ(+pc.params.hdr.xloadflags, requested ? 0x80 : 0) << options;
    }
}

TEST(DecompressorMain, RefusesADestinationThatCannotWork) {
    struct {
        u64 address;
        u64 core_size;
        const char* message;
    } cases[] = {
        {output + MiB, MiB, "Destination physical address inappropriately aligned"},
        {output, GiB - 16 * MiB + 1,
         "Destination virtual address is beyond the kernel mapping area"},
        {output, GiB - 16 * MiB, nullptr},
    };
    for (const auto& test : cases) {
        sim::decompressor pc("nokaslr earlyprintk=ttyS0");
        console_serial_port = 0;
        sim::tiny_core{}.pack();
        sim::layout.kernel_runtime_size = test.core_size;

        EXPECT_EQ(sim::run([&] { decompressor_main(pc.params, test.address); }),
                  test.message ? sim::outcome::halted : sim::outcome::returned);
        if (test.message) {
            EXPECT_THAT(pc.serial.text(), testing::EndsWith(sim::halt_text(test.message)));
        }
    }
}

TEST(DecompressorMain, KeepsOffTheScreenOfAnEncryptedStateGuest) {
    for (const u64 status : {sev_status::enabled, sev_status::enabled | sev_status::es}) {
        sim::decompressor pc("nokaslr");
        sim::tiny_core{}.pack();
        pc.params.screen_info = {.orig_video_cols = 80, .orig_video_lines = 25};
        sev_status_bits = status;

        sim::run([&] { decompressor_main(pc.params, output + MiB); });
        EXPECT_EQ(pc.params.screen_info.orig_y == 0, (status & sev_status::es) != 0);
    }
}

}  // namespace
