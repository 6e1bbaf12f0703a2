#include "json/json.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tovrello::json {

namespace {

nlohmann::json converted(simdjson::dom::element element) {
  using type = simdjson::dom::element_type;
  switch (element.type()) {
    case type::ARRAY: {
      auto array = nlohmann::json::array();
      simdjson::dom::array members = element.get_array().value_unsafe();
      for (auto member : members) array.push_back(converted(member));
      return array;
    }
    case type::OBJECT: {
      // The last of a repeated key holds, as in nlohmann and JSON.parse.
      auto object = nlohmann::json::object();
      simdjson::dom::object members = element.get_object().value_unsafe();
      for (auto [key, value] : members) object[std::string(key)] = converted(value);
      return object;
    }
    case type::INT64: {
      // nlohmann keeps integers without a sign as unsigned.
      auto number = element.get_int64().value_unsafe();
      return number >= 0 ? nlohmann::json(static_cast<std::uint64_t>(number)) : nlohmann::json(number);
    }
    case type::UINT64:
      return element.get_uint64().value_unsafe();
    case type::DOUBLE:
      return element.get_double().value_unsafe();
    case type::STRING:
      return std::string(element.get_string().value_unsafe());
    case type::BOOL:
      return element.get_bool().value_unsafe();
    case type::NULL_VALUE:
      break;
  }
  return nullptr;
}

bool simdjson_reads(std::string_view text, simdjson::dom::parser& parser, simdjson::dom::element& root) {
  return parser.parse(text.data(), text.size()).get(root) == simdjson::SUCCESS;
}

void append_escaped(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[byte >> 4];
      out += hex[byte & 0xf];
    }
  }
}

// The bytes a JSON string cannot hold as they are.
constexpr auto escaped = [] {
  std::array<bool, 256> table{};
  for (int byte = 0; byte < 0x20; ++byte) table[byte] = true;
  table['"'] = table['\\'] = true;
  return table;
}();

void append_string(std::string& out, std::string_view text) {
  if (!simdjson::validate_utf8(text)) {
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  auto needs_escape = [](char c) { return escaped[static_cast<unsigned char>(c)]; };
  for (auto run = text.begin(); run != text.end();) {
    auto stop = std::find_if(run, text.end(), needs_escape);
    out.append(run, stop);
    if (stop == text.end()) break;
    append_escaped(out, static_cast<unsigned char>(*stop));
    run = stop + 1;
  }
  out += '"';
}

}  // namespace

void append(std::string& out, const nlohmann::json& value) {
  if (value.is_string()) return append_string(out, value.get_ref<const std::string&>());
  if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out += ',';
      append(out, value[i]);
    }
    out += ']';
    return;
  }
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
      if (!std::exchange(first, false)) out += ',';
      append_string(out, key);
      out += ':';
      append(out, member);
    }
    out += '}';
    return;
  }
  out += value.dump();
}

// simdjson refuses some JSON text that nlohmann reads (integers beyond 64
// bits, which JSON.stringify writes for 2**64 and up; nesting deeper than
// 1024), so what it refuses is left to nlohmann.
std::optional<nlohmann::json> read(std::string_view text) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (simdjson_reads(text, parser, root)) return converted(root);
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool is_json(std::string_view text) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  return simdjson_reads(text, parser, root) || nlohmann::json::accept(text);
}

std::string write(const nlohmann::json& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace tovrello::json
