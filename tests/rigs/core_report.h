// The serial log of a finished boot, read as the stand-in core's "name: value" lines.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/integers.h"

// The value of one line. A missing line or number throws, with the log.
struct report_line {
    std::string text;

    u64 number() const;
    // The number after a word: field("size") of "at 0x1000 size 20".
    u64 field(const std::string& word) const;
};

struct core_report {
    int status;
    std::string log;  // Without carriage returns.

    bool succeeded() const;
    bool log_has(const std::string& text) const { return log.find(text) != log.npos; }

    std::vector<report_line> all(const std::string& name) const;
    report_line operator[](const std::string& name) const;
};

std::ostream& operator<<(std::ostream& out, const core_report& report);
