/*
 * Looks a page path up in a table of zstd-compressed files and returns the unpacked bytes with a
 * content type. The search compares whole paths one by one, and each hit is decompressed afresh,
 * since nothing is cached here. An unknown path gives an empty optional, whereas a damaged entry
 * throws.
 */
#include "assets/assets.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>
#include <zstd.h>

namespace tovrello {

namespace {

std::string decompress(std::string_view compressed) {
  auto size = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
  // Both sentinels are huge unsigned values, so they must be ruled out before the size is used to
  // allocate the string.
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
    throw std::runtime_error("corrupt built-in asset");
  std::string content(size, '\0');
  auto written = ZSTD_decompress(content.data(), content.size(), compressed.data(), compressed.size());
  if (ZSTD_isError(written) || written != size) throw std::runtime_error("corrupt built-in asset");
  return content;
}

}  // namespace

std::optional<Asset> find_asset(AssetTable table, std::string_view path) {
  auto it = std::find_if(table.begin(), table.end(), [&](const EmbeddedFile& file) { return file.path == path; });
  if (it == table.end()) return std::nullopt;
  return Asset{decompress(it->compressed), content_type_for(path)};
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  }};
  // The leading dot keeps similar endings apart, so the table order does not matter: "/a.woff2"
  // matches ".woff2" but not ".woff", and "/a.mjs" does not match ".js".
  for (auto [extension, type] : types)
    if (path.ends_with(extension)) return type;
  return "application/octet-stream";
}

}  // namespace tovrello
