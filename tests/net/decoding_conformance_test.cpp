// Every label of the Encoding Standard, decoded here and by an independent
// implementation on this machine: Node's TextDecoder (built on ICU, with its
// own label table), behind the same byte-order-mark step. Node does not
// support iso-8859-16, x-user-defined and the replacement encoding; the
// first is compared with Python's codec, the other two are stated by hand in
// decoding_test.cpp.
//
// Deviations from the standard that no reference here shows, kept as ICU
// has them: euc-kr reads a lone 0x80 as U+0080 and 0xFF, like the rows
// C9 and FE, as private-use characters, where the standard gives U+FFFD.
#include "loopback.hpp"
#include "net/text_decoding.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

namespace tovrello::net {
namespace {

using tovrello::testing::run_program;

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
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

// Byte strings decoded under every label: text in several scripts, every
// byte value, and the malformed shapes each decoder must turn into U+FFFD.
const std::vector<std::pair<std::string, std::string>>& label_cases() {
  static const std::vector<std::pair<std::string, std::string>> cases = [] {
    std::vector<std::pair<std::string, std::string>> c = {
        {"ascii", "48656c6c6f2c20776f726c64217e5c"},
        {"shift_jis text", "93fa967b8cea8365834c83588367814194bc8a70b6c0b6c5"},
        {"euc-jp text", "c6fccbdcb8eca5c6a5ada5b9a5c8a1a2c8beb3d18eb68ec08eb68ec5"},
        {"iso-2022-jp text", "1b2442467c4b5c386c2546252d253925482122483e33511b284241"},
        {"gbk text", "d6d0cec4cdf8d2b3a3acbbb6d3ad"},
        {"gb18030 four-byte", "d6d0cec4a2e39439fc36a8a1"},
        {"big5 text", "c163c5e9a4a4a4e5baf4adb6"},
        {"euc-kr text", "c7d1b1b9beee20c0a5c6e4c0ccc1f6"},
        {"windows-1251 text", "cff0e8e2e5f22c20ece8f0"},
        {"utf-8 text", "4772c3bcc39f652c20e4b896e7958c20f09f9880"},
        {"utf-16le text", "e5652c679e8ac630ad30b930c830"},
        {"truncated lead", "41e6"},
        {"lead with bad trail", "822041"},
        {"utf-8 malformed", "e6414080c0afeda080f4908080"},
        {"lone surrogate", "00d84100"},
        {"odd length", "410042"},
        {"bom utf-8", "efbbbf41c3a9"},
        {"bom utf-16le", "fffe4100e965"},
        {"bom utf-16be", "feff004165e5"},
    };
    std::string all_ascii, all_high, noise;
    for (int b = 0; b < 0x80; ++b) all_ascii += static_cast<char>(b);
    for (int b = 0x80; b < 0x100; ++b) all_high += static_cast<char>(b);
    for (unsigned x = 12345, i = 0; i < 512; ++i) {
      x = x * 1103515245 + 12345;
      noise += static_cast<char>(x >> 16);
    }
    c.push_back({"all ascii bytes", to_hex(all_ascii)});
    c.push_back({"all high bytes", to_hex(all_high)});
    c.push_back({"noise", to_hex(noise)});
    return c;
  }();
  return cases;
}

// Per encoding, one byte string per unit: every single byte and, for the
// multi-byte encodings, every lead byte with every trail byte.
std::vector<std::string> sweep(const Encoding& encoding) {
  std::vector<std::string> units;
  for (int b = 0; b < 0x100; ++b) units.push_back(std::string(1, static_cast<char>(b)));
  static const std::vector<std::string_view> double_byte = {"gbk", "gb18030", "big5", "euc-jp", "shift_jis", "euc-kr"};
  if (std::find(double_byte.begin(), double_byte.end(), encoding.name) != double_byte.end())
    for (int lead = 0x81; lead < 0xFF; ++lead)
      for (int trail = 0x30; trail < 0xFF; ++trail)
        units.push_back({static_cast<char>(lead), static_cast<char>(trail)});
  return units;
}

struct Reference {
  nlohmann::json labels;
  nlohmann::json cases;
};

Reference run_reference(const char* program, const char* script, const nlohmann::json& input) {
  std::string path = ::testing::TempDir() + "decode_reference_input.json";
  std::ofstream(path) << input.dump();
  auto output = nlohmann::json::parse(run_program(program, {script, path}));
  return output.is_array() ? Reference{{}, output} : Reference{output["labels"], output["cases"]};
}

Reference node_reference(const std::vector<std::string>& labels,
                         const std::vector<std::pair<std::string, std::string>>& cases) {
  nlohmann::json input = {{"labels", labels}, {"cases", nlohmann::json::array()}};
  for (const auto& [label, hex] : cases) input["cases"].push_back({label, hex});
  return run_reference(NODE, DECODE_REFERENCE_NODE, input);
}

Reference python_reference(const std::vector<std::pair<std::string, std::string>>& cases) {
  nlohmann::json input = {{"cases", nlohmann::json::array()}};
  for (const auto& [label, hex] : cases) input["cases"].push_back({encoding_for_label(label)->name, hex});
  return run_reference(PYTHON, DECODE_REFERENCE_PYTHON, input);
}

// Node lacks iso-8859-16 and decodes these labels with other ICU tables than
// the standard's: euc-kr without the Unified Hangul Code extension, gbk
// without the four-byte sequences of the gb18030 decoder, big5 without the
// Hong Kong supplement. Python's codecs (cp949, gb18030, big5hkscs) are the
// reference for them.
bool python_is_reference(std::string_view encoding) {
  return encoding == "iso-8859-16" || encoding == "euc-kr" || encoding == "gbk" || encoding == "big5";
}

std::vector<std::string> every_label() {
  std::vector<std::string> labels;
  for (const Encoding& e : all_encodings())
    for (std::string_view l : e.labels) labels.emplace_back(l);
  return labels;
}

bool has_byte_in(std::string_view bytes, unsigned char low, unsigned char high) {
  return std::any_of(bytes.begin(), bytes.end(), [&](char c) {
    auto b = static_cast<unsigned char>(c);
    return b >= low && b <= high;
  });
}

bool has_any_byte(std::string_view bytes, std::initializer_list<unsigned char> set) {
  return std::any_of(set.begin(), set.end(), [&](unsigned char b) { return has_byte_in(bytes, b, b); });
}

bool has_private_use(std::string_view utf8) {
  // U+E000-U+F8FF in UTF-8: EE xx xx, or EF 80-A3 xx.
  for (std::size_t i = 0; i + 1 < utf8.size(); ++i) {
    auto b = static_cast<unsigned char>(utf8[i]), next = static_cast<unsigned char>(utf8[i + 1]);
    if (b == 0xEE || (b == 0xEF && next >= 0x80 && next <= 0xA3)) return true;
  }
  return false;
}

// Known differences from the reference decoders, each with its reason. "Ours"
// is what this program does; where it is not what the standard says, the
// reason says so.
struct KnownDifference {
  std::string_view encoding;
  std::string_view why;
  std::function<bool(std::string_view bytes, std::string_view ours)> covers;
};

const std::vector<KnownDifference> known_differences = {
    {"ibm866", "ICU's table moves the controls 0x1A, 0x1C and 0x7F (IBM PC layout); the standard, and we, "
               "keep every ASCII byte as itself",
     [](auto bytes, auto) { return has_any_byte(bytes, {0x1A, 0x1C, 0x7F}); }},
    {"koi8-u", "the standard's koi8-u is KOI8-RU (0xAE, 0xBE are the Belarusian short u); Node uses ICU's KOI8-U",
     [](auto bytes, auto) { return has_any_byte(bytes, {0xAE, 0xBE}); }},
    {"windows-874", "ICU fills the undefined bytes with private-use characters; the standard, and we, give U+FFFD",
     [](auto bytes, auto) { return has_byte_in(bytes, 0xDB, 0xDE) || has_byte_in(bytes, 0xFC, 0xFF); }},
    {"windows-1252", "Node decodes windows-1252 as Latin-1, so 0x80-0x9F come out as C1 controls instead of "
                     "the standard's euro sign, quotes and dashes, and it drops a lone 0xFF",
     [](auto bytes, auto) { return has_byte_in(bytes, 0x80, 0x9F) || bytes == "\xFF"; }},
    {"windows-1255", "the standard maps 0xCA to U+05BA, which ICU's table lacks",
     [](auto bytes, auto) { return has_any_byte(bytes, {0xCA}); }},
    {"shift_jis", "the standard passes 0x80 through and reads an ASCII byte that cannot trail a lead byte "
                  "again after the U+FFFD; ICU rejects 0x80 and swallows that ASCII byte",
     [](auto bytes, auto) {
       for (std::size_t i = 0; i < bytes.size(); ++i) {
         auto b = static_cast<unsigned char>(bytes[i]);
         if (b == 0x80) return true;
         bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
         if (lead && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) < 0x80) return true;
       }
       return false;
     }},
    {"gb18030", "Debian 12's ICU 72 has the GB18030-2005 table; Node's newer ICU has GB18030-2022, which maps "
                "these 18 codes (and A3A0) to standard characters instead of private use. We keep ICU 72's.",
     [](auto bytes, auto) {
       for (std::string_view code : {"\xA3\xA0", "\xA6\xD9", "\xA6\xDA", "\xA6\xDB", "\xA6\xDC", "\xA6\xDD",
                                     "\xA6\xDE", "\xA6\xDF", "\xA6\xEC", "\xA6\xED", "\xA6\xF3", "\xFE\x59",
                                     "\xFE\x61", "\xFE\x66", "\xFE\x67", "\xFE\x6D", "\xFE\x7E", "\xFE\x90",
                                     "\xFE\xA0"})
         if (bytes.find(code) != std::string_view::npos) return true;
       return false;
     }},
    {"gbk", "Python's gb18030 codec maps A8BC to a private-use character (GB18030-2000); the standard, and "
            "we, give U+1E3F",
     [](auto bytes, auto) { return bytes.find("\xA8\xBC") != std::string_view::npos; }},
    {"big5", "ICU's Big5-HKSCS table maps the characters that HKSCS-2004 and -2008 added (and the four "
             "letter-with-accent pairs at 8862, 8864, 88A3, 88A5) to private use, where the standard has "
             "their Unicode characters. We keep ICU's.",
     [](auto, auto ours) { return has_private_use(ours); }},
    {"big5", "Python's big5hkscs keeps the old Big5 choices for eleven symbols; the standard, ICU and we "
             "follow Microsoft's (A145 is U+2027, A1C2 U+00AF, A244 U+FFE5 and so on)",
     [](auto bytes, auto) {
       for (std::string_view code : {"\xA1\x45", "\xA1\x4E", "\xA1\xC2", "\xA1\xE3", "\xA1\xF2", "\xA1\xF3",
                                     "\xA2\x41", "\xA2\x42", "\xA2\x44", "\xA2\x46", "\xA2\x47"})
         if (bytes.find(code) != std::string_view::npos) return true;
       return false;
     }},
};

const KnownDifference* explanation(std::string_view encoding, std::string_view bytes, std::string_view ours) {
  for (const KnownDifference& k : known_differences)
    if (k.encoding == encoding && k.covers(bytes, ours)) return &k;
  return nullptr;
}

TEST(DecodingConformance, LabelsNameTheSameEncodingsAsNode) {
  std::vector<std::string> labels = every_label();
  // Not labels: both must refuse them.
  for (const char* not_a_label : {"utf-7", "x-unknown", "iso-8859-1x", "replacement", "latin-1", "utf8 bom"})
    labels.emplace_back(not_a_label);
  Reference node = node_reference(labels, {});
  const std::vector<std::string_view> unsupported_by_node = {"iso-8859-16", "replacement", "x-user-defined"};

  for (const std::string& label : labels) {
    const Encoding* ours = encoding_for_label(label);
    const nlohmann::json& theirs = node.labels[label];
    if (ours && theirs.is_null()) {
      EXPECT_NE(std::find(unsupported_by_node.begin(), unsupported_by_node.end(), ours->name),
                unsupported_by_node.end())
          << "Node refuses " << label;
      continue;
    }
    ASSERT_EQ(ours != nullptr, !theirs.is_null()) << label;
    if (ours) EXPECT_EQ(ours->name, theirs.get<std::string>()) << label;
  }
}

// The first code point where two decodings part, with a little context.
std::string first_difference(std::string_view ours, std::string_view theirs) {
  std::size_t i = 0;
  while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
  while (i > 0 && (static_cast<unsigned char>(ours[i]) & 0xC0) == 0x80) --i;
  return "ours: " + code_points(ours.substr(i, 12)) + "\n  them: " + code_points(theirs.substr(i, 12));
}

void compare_with_references(const std::vector<std::pair<std::string, std::string>>& cases,
                             const std::vector<std::string>& names) {
  Reference node = node_reference({}, cases);
  Reference python = python_reference(cases);
  std::map<std::string_view, int> unexplained;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [label, hex] = cases[i];
    const Encoding& encoding = *encoding_for_label(label);
    const nlohmann::json& reference = python_is_reference(encoding.name) ? python.cases[i] : node.cases[i];
    if (reference.is_null()) continue;
    std::string bytes = from_hex(hex);
    std::string ours = decode(bytes, encoding);
    std::string theirs = reference.get<std::string>();
    if (ours == theirs || explanation(encoding.name, bytes, ours)) continue;
    if (++unexplained[encoding.name] <= 5)
      ADD_FAILURE() << label << " [" << names[i] << "] " << hex.substr(0, 40) << "\n  "
                    << first_difference(ours, theirs);
  }
  for (const auto& [name, count] : unexplained) ADD_FAILURE() << name << ": " << count << " unexplained";
}

TEST(DecodingConformance, EveryLabelDecodesTheCaseTableLikeNode) {
  std::vector<std::pair<std::string, std::string>> cases;
  std::vector<std::string> names;
  for (const std::string& label : every_label())
    for (const auto& [name, hex] : label_cases()) {
      cases.push_back({label, hex});
      names.push_back(name);
    }
  compare_with_references(cases, names);
}

TEST(DecodingConformance, EveryByteAndBytePairDecodesLikeNode) {
  std::vector<std::pair<std::string, std::string>> cases;
  std::vector<std::string> names;
  for (const Encoding& encoding : all_encodings())
    for (const std::string& unit : sweep(encoding)) {
      cases.push_back({std::string(encoding.labels.front()), to_hex(unit)});
      names.push_back("sweep");
    }
  compare_with_references(cases, names);
}

}  // namespace
}  // namespace tovrello::net
