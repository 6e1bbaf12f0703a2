#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace tovrello {

// The answer to one command call: a JSON result, or a failure text that the
// page receives as the rejection value of its promise.
struct Outcome {
  bool ok = true;
  nlohmann::json value;  // the result when ok
  std::string error;     // the failure text when not ok

  static Outcome success(nlohmann::json result = nullptr) { return {true, std::move(result), {}}; }
  static Outcome failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

}  // namespace tovrello
