/*
 * Reads the charset out of a Content-Type value in one pass from left to right. The characters of
 * the whole value are checked first, then the type and subtype, and then the parameters one by one
 * until a usable charset turns up.
 */
#include "net/content_type.hpp"

#include <algorithm>

namespace tovrello::net {
namespace {

bool is_http_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_token_char(char c) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         extra.find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

bool is_quoted_string_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return c == '\t' || (u >= 0x20 && u != 0x7F);
}

std::string_view trim_http_whitespace(std::string_view s) {
  while (!s.empty() && is_http_whitespace(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_http_whitespace(s.back())) s.remove_suffix(1);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Reads a quoted string starting at the opening quote; leaves `pos` after
// the closing quote (or at the end when it is missing).
std::string read_quoted_string(std::string_view s, std::size_t& pos) {
  std::string value;
  ++pos;
  while (pos < s.size()) {
    char c = s[pos++];
    if (c == '"') break;
    if (c == '\\') {
      if (pos >= s.size()) {
        value += '\\';
        break;
      }
      c = s[pos++];
    }
    value += c;
  }
  return value;
}

}  // namespace

std::optional<std::string> charset_of_content_type(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (c != '\t' && (u < 0x20 || u > 0x7E)) return std::nullopt;
  }
  std::string_view s = trim_http_whitespace(value);

  std::size_t slash = s.find('/');
  if (slash == std::string_view::npos || !is_token(s.substr(0, slash))) return std::nullopt;
  // Searching from the slash is enough: a ";" before it has already failed the token check on the
  // type.
  std::size_t pos = std::min(s.find(';', slash), s.size());
  if (!is_token(trim_http_whitespace(s.substr(slash + 1, pos - slash - 1)))) return std::nullopt;

  // Parameters: the first valid `charset` wins, as in a browser.
  while (pos < s.size()) {
    ++pos;  // the ';'
    while (pos < s.size() && is_http_whitespace(s[pos])) ++pos;
    std::size_t name_end = std::min(s.find_first_of(";=", pos), s.size());
    // Spaces before the name are skipped but those after it are kept, so "charset =x" does not
    // match.
    std::string name = ascii_lower(s.substr(pos, name_end - pos));
    pos = name_end;
    // A name without "=" has no value and is passed over.
    if (pos >= s.size() || s[pos] == ';') continue;
    ++pos;  // the '='

    std::string param;
    if (pos < s.size() && s[pos] == '"') {
      param = read_quoted_string(s, pos);
      // Whatever stands between the closing quote and the next ";" is ignored.
      pos = std::min(s.find(';', pos), s.size());
    } else {
      std::size_t end = std::min(s.find(';', pos), s.size());
      param = std::string(trim_http_whitespace(s.substr(pos, end - pos)));
      pos = end;
      // An empty unquoted value is skipped and a later charset may still win, while charset="" in
      // quotes is returned as an empty string.
      if (param.empty()) continue;
    }
    if (name == "charset" && std::all_of(param.begin(), param.end(), is_quoted_string_char)) return param;
  }
  return std::nullopt;
}

}  // namespace tovrello::net
