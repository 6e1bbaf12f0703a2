#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

namespace tovrello {

// The answer to one command call: a JSON result, or a failure text that the
// page receives as the rejection value of its promise.
struct Outcome {
  bool ok = true;
  nlohmann::json value;  // the result when ok
  std::string error;     // the failure text when not ok
  // A result already encoded as JSON text, used instead of `value`: a large
  // result made of stored JSON texts is spliced, not parsed and dumped again.
  std::optional<std::string> json_text;

  static Outcome success(nlohmann::json result = nullptr) { return {true, std::move(result), {}, {}}; }
  static Outcome success_text(std::string json_text) { return {true, nullptr, {}, std::move(json_text)}; }
  static Outcome failure(std::string text) { return {false, nullptr, std::move(text), {}}; }
};

}  // namespace tovrello
