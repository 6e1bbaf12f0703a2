/*
 * Looks up arguments by key and checks their JSON type without throwing. A failed check is
 * recorded through fail, so a command can read several arguments in a row and test error() once
 * before using them.
 */
#include "core/arguments.hpp"

#include <limits>

namespace tovrello {

const nlohmann::json* ArgumentReader::find(std::string_view key) const {
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

// Keeps the first failure only, so the reply names the argument that went wrong first.
void ArgumentReader::fail(std::string_view key, std::string_view rule) {
  if (!error_) error_ = "argument \"" + std::string(key) + "\" of " + std::string(command_) + " " + std::string(rule);
}

std::string ArgumentReader::text(std::string_view key) {
  const auto* value = find(key);
  if (!value) fail(key, "is missing");
  else if (!value->is_string()) fail(key, "must be text");
  // A recorded error also covers a missing value, so the null pointer is not followed.
  return error_ ? std::string() : value->get<std::string>();
}

std::optional<std::string> ArgumentReader::optional_text(std::string_view key) {
  const auto* value = find(key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) {
    fail(key, "must be text");
    return std::nullopt;
  }
  return value->get<std::string>();
}

bool ArgumentReader::boolean(std::string_view key) {
  const auto* value = find(key);
  if (!value) fail(key, "is missing");
  else if (!value->is_boolean()) fail(key, "must be a boolean");
  return error_ ? false : value->get<bool>();
}

int ArgumentReader::integer(std::string_view key) {
  const auto* value = find(key);
  if (!value) {
    fail(key, "is missing");
    return 0;
  }
  constexpr auto low = std::numeric_limits<int>::min();
  constexpr auto high = std::numeric_limits<int>::max();
  // Compared as unsigned, so that a huge value cannot wrap round to a negative one: 3000000000 is
  // refused.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::uint64_t(high)) return value->get<int>();
  if (value->is_number_integer() && !value->is_number_unsigned() && value->get<std::int64_t>() >= low &&
      value->get<std::int64_t>() <= high)
    return value->get<int>();
  fail(key, "must be an integer");
  return 0;
}

const nlohmann::json& ArgumentReader::array(std::string_view key) {
  // Static, because the caller receives a reference that must outlive this call.
  static const nlohmann::json empty = nlohmann::json::array();
  const auto* value = find(key);
  if (!value) fail(key, "is missing");
  else if (!value->is_array()) fail(key, "must be a list");
  return error_ ? empty : *value;
}

}  // namespace tovrello
