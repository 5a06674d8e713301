// The log, the load options and the stub's own options.

#include "firmware_stub/load_options.h"
#include "firmware_stub/log.h"
#include "firmware_stub/options.h"
#include "host/firmware_stub/both_forms.h"
#include "rigs/firmware/storage.h"
#include "runtime/soft_reserve.h"

namespace {

using namespace std::literals;
using testing::ElementsAre;
using testing::SizeIs;

// A prefixed message appears only if its level is below stub_log_level: a warning shows at 5 but
// not at 4, where an error still does. Text without a prefix, or with "\1c", appears even at 0.
// After "\1", a character that is no level, such as 9, makes both bytes ordinary text that is
// printed and counted.
TEST(StubLog, ShowsWhatLiesBelowTheLevel) {
    struct {
        int level;
        std::string format, shown;
        // Counts the characters after "EFI stub: ", so "WARNING: 7" gives 10. Up to 255 characters
        // fit; a longer message is cut there, gets the truncation notice and returns -1.
        int result;
    } cases[] = {
        {5, STUB_WARNING "%d", "EFI stub: WARNING: 7", 10},
        {4, STUB_WARNING "%d", "", 0},
        {4, STUB_ERROR "%d", "EFI stub: ERROR: 7", 8},
        {5, STUB_INFO "%d", "", 0},
        {10, STUB_DEBUG "%d", "EFI stub: DEBUG: 7", 8},
        {0, "%d", "7", 1},
        {0, "\1c%d", "7", 1},
        {0, "\0019%d", "\00197", 3},
        {5, "%255d", std::string(254, ' ') + "7", 255},
        {5, "%256d", std::string(255, ' ') + "[Message truncated]\n", -1},
    };
    for (const auto& test : cases) {
        sim::firmware firmware;
        stub_log_level = test.level;
        firmware.run([&] { EXPECT_EQ(stub_log(test.format.c_str(), 7), test.result); });
        EXPECT_EQ(firmware.console, test.shown);
    }
}

std::vector<std::u16string> chunks_for(const std::string& text) {
    sim::firmware firmware;
    firmware.run([&] { conout_write_utf8(text.c_str()); });
    return firmware.console_chunks;
}

// Bytes that do not form valid UTF-8 come out one by one as units of the same value. The cases are
// a lead byte without its continuation, an overlong form, an encoded surrogate, a code point above
// 0x10ffff and a byte that cannot start a sequence.
TEST(StubLog, WritesUtf16AndPassesMalformedBytesOnSingly) {
    const std::pair<std::string, std::u16string> cases[] = {
        {"a\nb", u"a\r\nb"},
        {"é€😀", u"é€😀"},
        {"\xc3!\xc3", u"\xc3!\xc3"},
        {"\xe0\x80\x80", u"\xe0\x80\x80"},
        {"\xed\xa0\x80", u"\xed\xa0\x80"},
        {"\xf4\x90\x80\x80\xf8", u"\xf4\x90\x80\x80\xf8"},
    };
    for (const auto& [text, units] : cases)
        EXPECT_THAT(chunks_for(text), ElementsAre(units));

    EXPECT_THAT(chunks_for(""), ElementsAre());
    EXPECT_THAT(chunks_for(std::string(300, 'x')),
                ElementsAre(SizeIs(126), SizeIs(126), SizeIs(48)));
    // A chunk is closed once it holds at least 126 units. After 125 there is room for one more
    // character, and the newline becomes two units, so the chunk reaches 127 and "\r\n" is not
    // split.
    EXPECT_THAT(chunks_for(std::string(125, 'x') + "\nx"), ElementsAre(SizeIs(127), SizeIs(1)));
}

std::string cmdline_of(sim::firmware& firmware) {
    std::string line;
    firmware.run([&] { line = cmdline_from_load_options(firmware.loaded_image); });
    return line;
}

// Conversion stops at a newline or NUL, and 2047 bytes of UTF-8 fit. A longer line is cut at the
// last blank outside quotes, so that no argument is left half; without such a blank nothing
// remains. The no-break space is no such blank, so the quoted case falls back to the tab. The euro
// sign takes three bytes: 2 + 2043 + 3 is 2048, one too many.
TEST(LoadOptions, BecomeTheCommandLine) {
    const auto units = [](size_t count) { return std::u16string(count, u'x'); };
    const auto text = [](size_t count) { return std::string(count, 'x'); };
    struct {
        std::u16string options;
        std::string line;
        bool cut = false;
    } cases[] = {
        {u"", ""},
        {u"a é€😀", "a é€😀"},
        {u"a\nb", "a"},
        {u"a\0b"s, "a"},
        {u"a\xd83d", "a"},
        {u"a\xd83d\n", "a"},
        {u"\xd83d!\xde00", "\ufffd!\ufffd"},
        {units(2047), text(2047)},
        {units(2048), "", true},
        {units(2047) + u" y", text(2047), true},
        {u"a\tb\u00a0c=\"d e\"" + units(2040), "a", true},
        {u"a " + units(2043) + u"€", "a", true},
    };
    for (const auto& [options, line, cut] : cases) {
        sim::firmware firmware;
        firmware.set_load_options(options);
        EXPECT_EQ(cmdline_of(firmware), line);
        EXPECT_EQ(firmware.console, !cut ? ""
                                         : error_line("Command line is too long: truncated to " +
                                                      std::to_string(line.size()) + " bytes"));
    }
}

// length_error makes the declared path length differ from the real one, while the optional data
// still follows the real path.
sim::bytes boot_entry(u32 attributes, const sim::bytes& path, int length_error = 0) {
    sim::bytes head;
    sim::append_bytes(head, attributes);
    sim::append_bytes<u16>(head, path.size() + length_error);
    return sim::joined({head, sim::bytes_of_units(u"D\0"s), path, sim::bytes_of_units(u"quiet")});
}

const sim::bytes end_node = sim::device_node(0x7f, 0xff);

TEST(LoadOptions, AreTakenOutOfABootEntryWithOneWarning) {
    sim::firmware firmware(sim::form::bits32);
    // The odd node leaves the text unaligned.
    firmware.set_load_options(
        boot_entry(0x1f09, sim::joined({sim::device_node(1, 1, {7}), sim::device_node(0x7f, 1),
                                        sim::device_node(0xff, 0xff)})));
    EXPECT_EQ(cmdline_of(firmware), "quiet");
    EXPECT_EQ(cmdline_of(firmware), "quiet");
    EXPECT_EQ(firmware.console,
              warning_line("[Firmware Bug]: LoadOptions is an EFI_LOAD_OPTION descriptor") +
                  warning_line("[Firmware Bug]: Using OptionalData as a workaround"));
}

// One failed check leaves the options whole. The entries have an attribute bit that is not
// accepted, a declared length one beyond the end node, a node shorter than its 4-byte header, and
// a path of 15 bytes where only 4 + 10 remain.
TEST(LoadOptions, ThatOnlyResembleABootEntryStayAsTheyAre) {
    std::vector<sim::bytes> cases{boot_entry(0x3, end_node), boot_entry(1, end_node, 1),
                                  boot_entry(1, {0x7f, 0xff, 3, 0}, -1),
                                  boot_entry(1, {0x7f, 0xff, 15, 0}, 11)};
    const sim::bytes whole = boot_entry(1, end_node);
    // Head, description and path take 6 + 4 + 4 bytes, so 13 is the longest prefix that is still
    // incomplete.
    for (size_t size = 1; size < 14; ++size)
        cases.emplace_back(whole.begin(), whole.begin() + size);
    for (const sim::bytes& bytes : cases) {
        std::span<const u8> options = bytes;
        unwrap_load_option(options);
        EXPECT_EQ(options.size(), bytes.size());
    }
}

std::string settings_after(const std::string& line) {
    sim::firmware firmware;
    EXPECT_EQ(firmware.status_of([&] { return parse_cmdline_switches(line.c_str()); }),
              efi_status::success);
    const std::pair<bool, const char*> settings[] = {
        {stub_opt_nokaslr, "nokaslr "},       {stub_opt_noinitrd, "noinitrd "},
        {stub_opt_no5lvl, "no5lvl "},         {stub_opt_mem_encrypt == 1, "on "},
        {stub_opt_mem_encrypt == -1, "off "}, {stub_opt_nochunk, "nochunk "},
        {stub_opt_novamap, "novamap "},       {!soft_reserve_honoured(), "nosoftreserve "},
        {stub_opt_disable_pci_dma, "no-dma "}};
    std::string summary;
    for (const auto& [is_set, name] : settings)
        summary += is_set ? name : "";
    return summary + std::to_string(stub_log_level);
}

// Of two options the later one wins, as quiet after debug gives 4. Within one value, on beats off
// and the no_ form beats the plain name, although here each loser's place would suggest otherwise.
// The last line is cut at 2047 bytes: 2041 + 1 + 5 leaves "quiet" of "quietly", and nokaslr is
// lost.
TEST(StubOptions, ActInTheirOrder) {
    const std::pair<std::string, std::string> cases[] = {
        {" \t", "5"},
        {"nokaslr=0 noinitrd no5lvl", "nokaslr noinitrd no5lvl 5"},
        {"quiet -- nokaslr", "4"},
        {"--=x nokaslr", "nokaslr 5"},
        {"mem_encrypt=off,on", "on 5"},
        {"mem_encrypt=off mem_encrypt=auto mem_encrypt efi video", "off 5"},
        {"efi=nochunk,nosoftreserve,debug quiet", "nochunk nosoftreserve 4"},
        {"efi=nochunk,novamap,nosoftreserve,disable_early_pci_dma efi=debug", "novamap no-dma 10"},
        {"efi=no_disable_early_pci_dma,disable_early_pci_dma,debugx", "5"},
        {std::string(2041, 'x') + " quietly nokaslr", "4"},
    };
    for (const auto& [line, settings] : cases)
        EXPECT_EQ(settings_after(line), settings) << line;
}

}  // namespace
