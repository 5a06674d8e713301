#pragma once

#include <gmock/gmock.h>

#include "rigs/emulator.h"
#include "runner/module_archive.h"

// Boots a guest with two cards, and has its core run the script.
inline core_report run_script(const std::string& script,
                              const archive_files& files = built_modules()) {
    return boot({.initrd = module_archive(script, files), .qemu_options = joined_cards()});
}

inline std::vector<std::string> texts_of(const core_report& report, const std::string& name) {
    std::vector<std::string> texts;
    for (const report_line& line : report.all(name))
        texts.push_back(line.text);
    return texts;
}
