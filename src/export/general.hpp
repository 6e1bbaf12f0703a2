#pragma once

#include <string>

namespace tovrello::table_export {

// `x` in the spreadsheet "General" number format, as CSV export writes
// numbers: at most about 11 characters, upper-case exponents. Whole numbers
// that a double holds exactly keep all their digits, so an id such as
// 12345678901234 stays whole.
std::string format_general(double x);

}  // namespace tovrello::table_export
