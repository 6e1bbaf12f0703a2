#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tovrello {

// Reads a command's arguments by exact key. Unknown members are ignored; the
// first missing or mistyped argument is kept as a text that names the
// argument and the command, and later reads return empty values.
class ArgumentReader {
 public:
  ArgumentReader(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  std::string text(std::string_view key);
  // Missing or null counts as absent.
  std::optional<std::string> optional_text(std::string_view key);
  bool boolean(std::string_view key);
  int integer(std::string_view key);
  // A JSON array as it is; checking its items is the command's part.
  const nlohmann::json& array(std::string_view key);

  const std::optional<std::string>& error() const { return error_; }

 private:
  const nlohmann::json* find(std::string_view key) const;
  void fail(std::string_view key, std::string_view rule);

  std::string_view command_;
  const nlohmann::json& args_;
  std::optional<std::string> error_;
};

}  // namespace tovrello
