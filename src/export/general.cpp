#include "export/general.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tovrello::table_export {

namespace {

std::string printed(const char* format, int digits, double x) {
  char text[400];  // a fixed notation of a double below 1e21 with 52 decimals fits
  int length = std::snprintf(text, sizeof text, format, digits, x);
  return std::string(text, static_cast<std::size_t>(length));
}

// Whether x lies exactly halfway between its two roundings to `digits`
// digits after the point (or an equal distance beyond: either way it rounds
// away from zero).
bool rounds_away(const char* format, int digits, double x) {
  auto longer = printed(format, digits + 40, x);
  auto cut = longer.find('.') + 1 + static_cast<std::size_t>(digits);
  auto end = std::min(longer.find('e'), longer.size());
  return longer[cut] == '5' && longer.find_first_not_of('0', cut + 1) >= end;
}

// printf rounds an exact tie to even; JavaScript's toFixed, toExponential
// and toPrecision, which the page's General format used, round it away from
// zero.
std::string rounded(const char* format, int digits, double x) {
  if (rounds_away(format, digits, x)) x = std::nextafter(x, x > 0 ? INFINITY : -INFINITY);
  return printed(format, digits, x);
}

std::string to_fixed(double x, int decimals) { return rounded("%.*f", decimals, x); }

std::string to_exponential(double x, int decimals) { return rounded("%.*e", decimals, x); }

// x with `precision` significant digits, in fixed notation unless its
// exponent is below -6 or not below `precision` (as JavaScript writes it).
std::string to_precision(double x, int precision) {
  auto exponential = to_exponential(x, precision - 1);
  int exponent = std::atoi(exponential.c_str() + exponential.find('e') + 1);
  if (exponent < -6 || exponent >= precision) return exponential;
  return to_fixed(x, precision - 1 - exponent);
}

void strip_fixed_zeros(std::string& text) {
  if (text.find('.') == std::string::npos) return;
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
}

// Upper-case E, no trailing zeros in the mantissa, signed exponent of at
// least two digits; fixed notation loses its trailing zeros.
std::string tidy(std::string text) {
  auto e = text.find('e');
  if (e == std::string::npos) {
    strip_fixed_zeros(text);
    return text;
  }
  auto mantissa = text.substr(0, e);
  strip_fixed_zeros(mantissa);
  char sign = text[e + 1];
  auto digits = text.substr(e + 2);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return mantissa + 'E' + sign + digits;
}

int decimal_exponent(double magnitude) {
  int e = static_cast<int>(std::floor(std::log10(magnitude)));
  if (std::pow(10.0, e) > magnitude) --e;
  else if (std::pow(10.0, e + 1) <= magnitude) ++e;
  return e;
}

// The shortest fixed text that reads back as x, where JavaScript's own
// number text is fixed (and thus the same).
std::optional<std::string> shortest_fixed(double x) {
  double magnitude = std::fabs(x);
  if (magnitude < 1e-6 || magnitude >= 1e21) return std::nullopt;
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed);
  return std::string(text, end);
}

}  // namespace

std::string format_general(double x) {
  if (x == 0) return "0";
  if (std::trunc(x) == x && std::fabs(x) <= 0x1p53) return to_fixed(x, 0);
  std::size_t limit = x < 0 ? 12 : 11;
  // The shortest text that reads back as x, when it is in fixed notation and
  // fits the width, has at most 10 significant digits; every rule below
  // rounds to at least that many, so each would arrive at this same text.
  if (auto shortest = shortest_fixed(x); shortest && shortest->size() <= limit) return *shortest;
  int e = decimal_exponent(std::fabs(x));
  if (e >= -4 && e <= -1) return tidy(to_precision(x, 10 + e));
  if (e >= -9 && e <= 9) {
    auto text = tidy(to_fixed(x, 12));
    if (text.size() > limit) text = tidy(to_precision(x, 10));
    if (text.size() > limit) text = tidy(to_exponential(x, 5));
    return text;
  }
  if (e == 10) return tidy(to_fixed(x, 10).substr(0, 12));
  auto text = tidy(to_fixed(x, 11));
  if (text.size() > limit || text == "0" || text == "-0") return tidy(to_precision(x, 6));
  return text;
}

}  // namespace tovrello::table_export
