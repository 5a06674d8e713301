#include "rigs/core_report.h"

#include <sstream>
#include <stdexcept>

#include "core/verdict.h"

u64 report_line::number() const {
    return std::stoull(text, nullptr, 0);
}

u64 report_line::field(const std::string& word) const {
    std::istringstream words(text);
    for (std::string seen, value; words >> seen;)
        if (seen == word && words >> value)
            return std::stoull(value, nullptr, 0);
    throw std::runtime_error("no \"" + word + "\" in \"" + text + "\"");
}

bool core_report::succeeded() const {
    return status == emulator_status_for(verdict::success);
}

std::vector<report_line> core_report::all(const std::string& name) const {
    const std::string start = "  " + name + ": ";
    std::vector<report_line> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(start))
            found.push_back({line.substr(start.size())});
    return found;
}

report_line core_report::operator[](const std::string& name) const {
    const std::vector<report_line> found = all(name);
    if (found.empty())
        throw std::runtime_error("the core did not report \"" + name + "\":\n" + log);
    return found.front();
}

std::ostream& operator<<(std::ostream& out, const core_report& report) {
    return out << "emulator status " << report.status << ", serial log:\n" << report.log;
}
