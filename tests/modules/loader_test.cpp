#include <algorithm>

#include "base/memory.h"
#include "script_run.h"
#include "support/elf_file.h"

namespace {

using testing::ElementsAre;

byte_vector patched(byte_vector file, size_t offset, auto value) {
    store(&file.at(offset), value);
    return file;
}

size_t offset_of_text(const byte_vector& file, std::string_view text) {
    return std::ranges::search(file, bytes_of_text(text)).begin() - file.begin();
}

TEST(ModuleLoader, RefusesABadFileAndGoesOn) {
    archive_files files = built_modules();
    const byte_vector good = files["dummy"];
    const elf_file elf(good);
    const size_t relocation = elf.section_named(".rela.text").sh_offset;
    const size_t text_header = elf.header().e_shoff + sizeof(Elf64_Shdr);
    const size_t symbol = elf.section_named(".symtab").sh_offset + sizeof(Elf64_Sym);

    const std::pair<byte_vector, std::string> cases[] = {
        {patched(good, offset_of_text(good, "-v3 SMP") + 2, '4'),
         R"(version magic "6.19.11-kaldo-os-v4 SMP preempt mod_unload " should be )"
         R"("6.19.11-kaldo-os-v3 SMP preempt mod_unload ")"},
        {patched(good, offset_of_text(good, "consume_skb"), 'k'),
         R"(unresolved symbol "konsume_skb")"},
        {{}, "not a relocatable x86-64 object"},
        {noise(5000), "not a relocatable x86-64 object"},
        {{good.begin(), good.end() - 1}, "damaged file: bad section table"},
        {patched(good, text_header + offsetof(Elf64_Shdr, sh_size), all_ones),
         "damaged file: a section lies outside the file"},
        {patched(good, offsetof(Elf64_Ehdr, e_shstrndx), u16{1}),
         "damaged file: bad section names"},
        {patched(good, symbol + offsetof(Elf64_Sym, st_shndx), u16{99}),
         "damaged file: bad symbol"},
        {patched(good, relocation, elf.section_named(".text").sh_size - 3),
         "damaged file: a relocation lies outside its section"},
        {patched(good, relocation + offsetof(Elf64_Rela, r_info), u32{99}),
         "unknown relocation type 99"},
        {patched(good, relocation + offsetof(Elf64_Rela, r_addend), 8 * GiB),
         "a relocation does not reach its symbol"},
        {patched(good, offset_of_text(good, "module_record"), 'n'),
         "damaged file: bad module record"},
    };
    std::string script;
    std::vector<std::string> refusals;
    for (const auto& [bytes, refusal] : cases) {
        const std::string name = "bad" + std::to_string(refusals.size());
        files[name] = bytes;
        script += "!load " + name + "\n";
        refusals.push_back(refusal);
    }

    const core_report report = run_script(script + "load dummy\nunload dummy\n", files);
    EXPECT_TRUE(report.succeeded()) << report;
    EXPECT_EQ(texts_of(report, "refused"), refusals);
}

TEST(ModuleLoader, KeepsToParametersAndDependencies) {
    const core_report report = run_script(R"(
!load dummy numdummies=two
!load dummy numdummiesx=2
load pelkin
!load 8255
load pelkin_8255
load 8255
!load 8255
!unload pelkin
unload 8255
unload pelkin
unload pelkin_8255
)");
    EXPECT_TRUE(report.succeeded()) << report;
    EXPECT_THAT(texts_of(report, "refused"),
                ElementsAre("bad value in numdummies=two", "unknown parameter in numdummiesx=2",
                            testing::StartsWith("unresolved symbol \"subdev_8255_"),
                            "8255 is already loaded", "pelkin is in use by 8255"));
}

TEST(ModuleLoader, FailsTheRunForASurpriseOrALeftover) {
    for (const char* script : {"unload dummy", "!ports", "load dummy"}) {
        const core_report report = run_script(script);
        EXPECT_FALSE(report.succeeded()) << report;
        EXPECT_TRUE(report.log_has("Result: FAILURE")) << report;
    }
}

}  // namespace
