#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovrello::table_export {

// A cell's value in its kind: absent (no cell), a whole number, a number, or
// a text. Texts are views into the row they were read from.
using Value = std::variant<std::monostate, std::int64_t, double, std::string_view>;

// The fields of a stored table row that export reads, in the order of the
// store's column names below.
enum class Field {
  no,
  source,
  keyword,
  name,
  phone,
  email,
  label,
  score,
  address,
  lat,
  lng,
  country,
  city,
  website,
  link,
  telegram,
  viber,
  whatsapp,
  id,
  e164,
  phone_kinds,
  social,
  duplicate_of,
};
inline constexpr std::size_t field_count = static_cast<std::size_t>(Field::duplicate_of) + 1;

// The store's column of each field.
inline constexpr std::array<std::string_view, field_count> field_columns{
    "no",      "source",   "keyword", "name",    "phone",       "email",   "label",        "score",
    "address", "lat",      "lng",     "country", "city",        "website", "link",         "telegram",
    "viber",   "whatsapp", "id",      "e164",    "phone_kinds", "social",  "duplicate_of",
};

// One table row as export sees it.
struct Row {
  std::array<Value, field_count> values;
  const Value& operator[](Field field) const { return values[static_cast<std::size_t>(field)]; }
  Value& operator[](Field field) { return values[static_cast<std::size_t>(field)]; }
};

// A column of the file: its header and how a row gives its value (a text
// returned must stay valid while the row is written).
struct Column {
  std::string_view header;
  Value (*value)(const Row& row);
};

// The columns written: the nineteen of every export, then, when asked for,
// the extra columns.
std::span<const Column> export_columns(bool extra_columns);

// A row whose texts live in the row itself: the merged row of a group of
// duplicates, built from rows whose texts go away as reading goes on.
class OwnedRow {
 public:
  const Row& row() const { return row_; }
  // Empties the row, then takes `row`'s values (copying its texts).
  void assign(const Row& row);
  // Fills the fields that are still empty from `duplicate`, a later row of
  // the same group, and unites the lists.
  void merge(const Row& duplicate);

 private:
  void set_text(Field field, std::string text);
  void merge_phones(const Row& duplicate);
  void merge_numbers(const Row& duplicate);

  Row row_;
  std::array<std::string, field_count> texts_;
  std::vector<std::string> phone_numbers_;  // the E.164 form of each phone of the row, when known
};

}  // namespace tovrello::table_export
