/*
 * Compile-time strings that identify the program and its release to the code that includes them.
 */
#pragma once

#include <string_view>

namespace tovrello::identity {

inline constexpr std::string_view product_name = "Tovrello";
inline constexpr std::string_view version = "25.7.15";
inline constexpr std::string_view application_id = "com.kesmar.tovrelloapp";

}  // namespace tovrello::identity
