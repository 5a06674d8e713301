#pragma once

#include <gmock/gmock.h>

#include "rigs/firmware/firmware.h"

// A suite whose tests run under 64-bit and under 32-bit firmware; GetParam() is the form.
#define SUITE_FOR_BOTH_FORMS(name)                                                                 \
    class name : public testing::TestWithParam<sim::form> {};                                      \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        Stub, name, testing::ValuesIn(sim::both_forms),                                            \
        [](const auto& test) { return test.param == sim::form::bits64 ? "64" : "32"; })

inline std::string error_line(const std::string& text) {
    return "EFI stub: ERROR: " + text + "\n";
}

inline std::string warning_line(const std::string& text) {
    return "EFI stub: WARNING: " + text + "\n";
}
