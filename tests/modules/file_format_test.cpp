#include <regex>
#include <set>

#include <gmock/gmock.h>

#include "built_files.h"
#include "support/elf_file.h"
#include "support/process.h"

namespace {

using words = std::multiset<std::string>;

path file_of(const std::string& module_name) {
    return built::folder / "out" / module_name;
}

words split(const std::string& text, char separator = ' ') {
    words found;
    std::istringstream stream(text);
    for (std::string word; std::getline(stream, word, separator);)
        found.insert(word);
    return found;
}

words info_of(const elf_file& file) {
    const elf_file::section& info = file.section_named(".modinfo");
    const std::span<const u8> bytes = file.bytes_at(info.sh_offset, info.sh_size);
    return split({bytes.begin(), bytes.end()}, '\0');
}

words imports_of(const elf_file& file) {
    words found;
    for (const elf_file::symbol& symbol : file.symbols())
        if (symbol.st_shndx == SHN_UNDEF && !symbol.name.empty())
            found.insert(symbol.name);
    return found;
}

// The named symbols that the records of a section point to.
words referred_to_by(const elf_file& file, const std::string& section) {
    words found;
    const std::vector<elf_file::symbol> symbols = file.symbols();
    for (const elf_file::section& table : file.sections())
        if (table.sh_type == SHT_RELA && file.section_at(table.sh_info).name == section)
            for (const GElf_Rela& entry : file.relocations_in(table))
                found.insert(symbols.at(GELF_R_SYM(entry.r_info)).name);
    found.erase("");
    return found;
}

std::string code_of(const std::string& module_name) {
    return run_or_throw({"objdump", "--disassemble", "--reloc", "--no-show-raw-insn",
                         "--no-addresses", file_of(module_name)});
}

TEST(ModuleFiles, SayWhatTheyAreAndBindByPlainNames) {
    struct {
        std::string name;
        words info;
        std::string imports, exports;
    } cases[] = {
        {"8390",
         {"description=National Semiconductor 8390 core driver",
          "depends=", "parm=msg_enable:Debug message level (see nevra/netdevice.h for bitmap)",
          "parmtype=msg_enable:int"},
         "alloc_netdev_mqs ether_setup eth_mac_addr eth_validate_addr __netdev_alloc_skb skb_put "
         "eth_type_trans skb_defer_rx_timestamp netif_rx netif_tx_wake_queue dev_trans_start "
         "skb_clone_tx_timestamp skb_tstamp_tx dev_kfree_skb_any_reason disable_irq "
         "disable_irq_nosync enable_irq _raw_spin_lock _raw_spin_unlock _raw_spin_lock_irqsave "
         "_raw_spin_unlock_irqrestore __const_udelay jiffies _printk netdev_err netdev_warn "
         "netdev_notice __dynamic_netdev_dbg crc32_le byte_rev_table memcpy param_ops_int",
         "NS8390_init __alloc_ei_netdev ei_open ei_close ei_start_xmit ei_tx_timeout ei_get_stats "
         "ei_set_multicast_list ei_interrupt ei_poll ei_netdev_ops"},
        {"dummy",
         {"description=Dummy netdevice driver which discards all packets sent to it",
          "depends=", "alias=rtnl-link-dummy", "parm=numdummies:Number of dummy pseudo devices",
          "parmtype=numdummies:int"},
         "rtnl_link_register rtnl_link_unregister rtnl_lock rtnl_unlock alloc_netdev_mqs "
         "register_netdevice free_netdev __SCT__cond_resched ether_setup get_random_bytes "
         "dev_addr_mod netif_carrier_on netif_carrier_off dev_lstats_read skb_clone_tx_timestamp "
         "skb_tstamp_tx consume_skb this_cpu_off eth_mac_addr eth_validate_addr "
         "ethtool_op_get_ts_info param_ops_int"},
        {"8255",
         {"description=Pelkin driver for standalone 8255 devices", "depends=pelkin,pelkin_8255"},
         "pelkin_driver_register pelkin_driver_unregister pelkin_alloc_subdevices "
         "__pelkin_request_region subdev_8255_io_init subdev_8255_regbase _dev_warn "
         "__release_region ioport_resource"},
    };
    for (auto& [name, info, imports, exports] : cases) {
        SCOPED_TRACE(name);
        const elf_file file(read_file(file_of(name)));
        info.insert({"name=" + name, "intree=Y", "retpoline=Y",
                     "vermagic=6.19.11-kaldo-os-v3 SMP preempt mod_unload "});
        EXPECT_EQ(file.header().e_type, ET_REL);
        EXPECT_EQ(info_of(file), info);
        EXPECT_EQ(imports_of(file), split(imports));
        EXPECT_EQ(referred_to_by(file, "module_exports"), split(exports));
        EXPECT_EQ(referred_to_by(file, "module_record"), split("init_module cleanup_module"));
    }
}

TEST(ModuleFiles, HaveNoIndirectBranchAndNoVectorRegister) {
    const std::regex forbidden(R"((call|jmp)\s+\*.*|%[xyz]?mm\d)");
    for (const char* name : {"8390", "dummy", "8255"}) {
        const std::string code = code_of(name);
        std::smatch found;
        EXPECT_THAT(code, testing::HasSubstr("<init_module>:"));
        EXPECT_FALSE(std::regex_search(code, found, forbidden)) << name << ": " << found.str();
    }
}

TEST(ModuleFiles, DummyTransmitsWithoutALockOrAnAtomicInstruction) {
    const std::string code = code_of("dummy");
    const size_t label = code.find("dummy_xmit");
    ASSERT_NE(label, code.npos);
    const std::string body = code.substr(label, code.find("\n\n", label) - label);

    // An exchange with a register is only padding.
    EXPECT_FALSE(std::regex_search(body, std::regex(R"(\block\b|xchg.*\(|fence)"))) << body;

    // Every call leaves the module, so these are all that it reaches.
    std::set<std::string> reached;
    const std::regex reference(R"(call .*\n(?!.*R_X86)|R_X86_64_\w+\s+([\w.]+))");
    for (std::sregex_iterator each(body.begin(), body.end(), reference), end; each != end; ++each)
        reached.insert((*each)[1]);
    EXPECT_THAT(reached, testing::ElementsAre("consume_skb", "skb_clone_tx_timestamp",
                                              "skb_tstamp_tx", "this_cpu_off"));
}

}  // namespace
