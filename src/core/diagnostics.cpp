/*
 * Builds the complete line first, then writes and flushes it under one mutex shared by all
 * streams, keeping the locked stretch short.
 */
#include "core/diagnostics.hpp"

#include <mutex>
#include <string>

namespace tovrello {

void write_line(std::FILE* stream, std::string_view prefix, std::string_view value) {
  static std::mutex mutex;
  std::string line;
  line.reserve(prefix.size() + value.size() + 1);
  line.append(prefix).append(value).push_back('\n');
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace tovrello
