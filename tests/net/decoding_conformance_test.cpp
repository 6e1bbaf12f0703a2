// Decoding compared with Chromium's decoders, which share no code with
// encoding_rs: every label, and byte sequences chosen to reach every branch
// of every decoder (every byte; every lead and trail byte of the double-byte
// encodings; EUC-JP's three-byte and gb18030's four-byte forms;
// ISO-2022-JP's states; UTF-16 surrogates; a byte-order mark against the
// Content-Type). The expected texts were made once by
// reference/generate.mjs and are kept in reference/decoding.json.zst.
#include "net/text_decoding.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zstd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace tovrello::net {
namespace {

const nlohmann::json& reference() {
  static const nlohmann::json data = [] {
    std::ifstream file(DECODING_REFERENCE, std::ios::binary);
    std::string packed((std::istreambuf_iterator<char>(file)), {});
    std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(), ZSTD_freeDStream);
    ZSTD_inBuffer in{packed.data(), packed.size(), 0};
    std::string json, piece(ZSTD_DStreamOutSize(), '\0');
    while (in.pos < in.size) {
      ZSTD_outBuffer out{piece.data(), piece.size(), 0};
      if (ZSTD_isError(ZSTD_decompressStream(stream.get(), &out, &in)))
        throw std::runtime_error("cannot read " DECODING_REFERENCE);
      json.append(piece.data(), out.pos);
    }
    return nlohmann::json::parse(json);
  }();
  return data;
}

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

std::string code_points(std::string_view utf8) {
  std::string out;
  char buffer[16];
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? c : c & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    std::snprintf(buffer, sizeof buffer, "U+%04X ", static_cast<unsigned>(cp));
    out += buffer;
    i += length;
  }
  return out;
}

TEST(DecodingConformance, EveryLabelNamesTheSameEncodingAsChromium) {
  for (const auto& [label, name] : reference()["labels"].items()) {
    std::optional<Encoding> ours = Encoding::for_label(label);
    if (name.is_null()) {
      EXPECT_FALSE(ours) << '"' << label << "\" is no label, yet names " << ours->name();
      continue;
    }
    ASSERT_TRUE(ours) << '"' << label << "\" names " << name << " but is unknown here";
    // Chromium gives names in lower case.
    std::string ours_lower(ours->name());
    for (char& c : ours_lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ours_lower, name.get<std::string>()) << label;
  }
}

TEST(DecodingConformance, EveryCaseDecodesAsInChromium) {
  for (const nlohmann::json& group : reference()["groups"]) {
    std::string name = group["name"];
    Encoding encoding = group.contains("label") ? *Encoding::for_label(group["label"].get<std::string>())
                                                : Encoding::of_content_type(group["contentType"].get<std::string>());
    std::size_t differing = 0;
    std::string first;
    for (const nlohmann::json& c : group["cases"]) {
      if (c[1].is_null()) continue;  // Chromium's own text is broken here (see generate.mjs)
      std::string hex = c[0];
      std::string ours = decode(from_hex(hex), encoding);
      std::string theirs = c[1];
      if (ours == theirs) continue;
      if (differing++ == 0)
        first = hex + "\n    ours:     " + code_points(ours) + "\n    Chromium: " + code_points(theirs);
    }
    EXPECT_EQ(differing, 0u) << name << " (" << encoding.name() << "): " << differing << " of " << group["cases"].size()
                             << " differ; the first:\n  " << first;
  }
}

}  // namespace
}  // namespace tovrello::net
