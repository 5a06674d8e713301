// The image's internal results: 0, or one of these.
#pragma once

inline constexpr int error_bad_response = -5;
inline constexpr int error_try_again = -11;
inline constexpr int error_no_memory = -12;
inline constexpr int error_invalid = -22;
inline constexpr int error_out_of_range = -34;
inline constexpr int error_no_data = -61;
inline constexpr int error_not_supported = -95;
