#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovrello {

// One file of the page tree as the build stored it: zstd-compressed.
struct EmbeddedFile {
  std::string_view path;  // absolute, e.g. "/index.html"
  std::string_view compressed;
};

using AssetTable = std::span<const EmbeddedFile>;

struct Asset {
  std::string content;
  std::string_view content_type;
};

// The page tree built into this executable (generated at build time).
AssetTable built_in_assets();

// The decompressed file at `path`, or nothing when the table has no such path.
std::optional<Asset> find_asset(AssetTable table, std::string_view path);

std::string_view content_type_for(std::string_view path);

}  // namespace tovrello
