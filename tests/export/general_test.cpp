/*
 * Checks the text that format_general gives for a number against a table of values and expected
 * texts, with many cases at the edges where the form changes between whole digits, a shortened
 * fraction and an exponent.
 */
#include "export/general.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace tovrello::table_export {
namespace {

TEST(GeneralFormat, WritesNumbersAsSpreadsheetsShowThem) {
  // 2^53 prints in full, while 2^53 + 2 already turns to 9.0072E+15. Negative zero loses its sign,
  // and 0.1 + 0.2 reads 0.3 because the binary remainder lies beyond the digits shown.
  const std::vector<std::pair<double, std::string>> cases{
      {0, "0"},
      {-0.0, "0"},
      {42, "42"},
      {-2147483648.0, "-2147483648"},
      {12345678901234.0, "12345678901234"},
      {std::ldexp(1.0, 53), "9007199254740992"},
      {std::ldexp(1.0, 53) + 2, "9.0072E+15"},
      {4.5, "4.5"},
      {55.755826, "55.755826"},
      {55.755826123457, "55.75582612"},
      {-55.755826123457, "-55.75582612"},
      {0.5, "0.5"},
      {0.1 + 0.2, "0.3"},
      {0.000123456789, "0.000123457"},
      {-0.001, "-0.001"},
      {1.0 / 3, "0.333333333"},
      {123456.789, "123456.789"},
      {1e-5, "0.00001"},
      {1.5e-7, "0.00000015"},
      {1.23456789e-9, "1.23457E-09"},
      {12345678901.5, "12345678901"},
      {1e25, "1E+25"},
      {1.5e-10, "1.5E-10"},
      {123456789012.5, "1.23457E+11"},
      {1.5e21, "1.5E+21"},
      {-1.23456789e22, "-1.23457E+22"},
      // Exactly halfway: rounded away from zero, not to even.
      {1234567.8125, "1234567.813"},
      {-1234567.8125, "-1234567.813"},
      {0.000244140625, "0.000244141"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_general(value), text) << value;
}

}  // namespace
}  // namespace tovrello::table_export
