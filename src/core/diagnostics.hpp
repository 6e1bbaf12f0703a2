#pragma once

#include <cstdio>
#include <string_view>

namespace tovrello {

// Writes prefix, value and a line feed as one whole line, never interleaved
// with another line of the program. Lost silently when no stream is attached.
void write_line(std::FILE* stream, std::string_view prefix, std::string_view value);

}  // namespace tovrello
