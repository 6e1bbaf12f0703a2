/*
 * Defines the export's columns and folds a group of duplicate rows into one row. A caller starts a
 * group with assign and then calls merge for each further row, in table order, since earlier
 * values win. The merged row keeps its own copies of texts, because a reader's views last only
 * until its next row. Plain fields are filled only where still empty, while comma-joined lists are
 * united, with phones and their E.164 numbers handled apart from the rest.
 */
#include "export/table.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <set>
#include <type_traits>

namespace tovrello::table_export {

namespace {

template <Field field>
Value field_value(const Row& row) {
  return row[field];
}

// The order here is the order in the exported file. write_rows collects a row in an array of 32
// values, which must hold these 23 columns and the e-mail check column.
constexpr std::array<Column, 23> columns{{
    {"序号", field_value<Field::no>},
    {"来源", field_value<Field::source>},
    {"搜索词", field_value<Field::keyword>},
    {"名称", field_value<Field::name>},
    {"电话", field_value<Field::phone>},
    {"邮箱", field_value<Field::email>},
    {"标签", field_value<Field::label>},
    {"评分", field_value<Field::score>},
    {"地址", field_value<Field::address>},
    {"纬度", field_value<Field::lat>},
    {"经度", field_value<Field::lng>},
    {"国家", field_value<Field::country>},
    {"城市", field_value<Field::city>},
    {"官网", field_value<Field::website>},
    {"详情链接", field_value<Field::link>},
    {"telegram", field_value<Field::telegram>},
    {"viber", field_value<Field::viber>},
    {"whatsapp", field_value<Field::whatsapp>},
    {"ID", field_value<Field::id>},
    // The extra columns ("附加整理列"), after "ID".
    {"电话E.164", field_value<Field::e164>},
    {"号码类型", field_value<Field::phone_kinds>},
    {"社交主页", field_value<Field::social>},
    {"重复于序号", field_value<Field::duplicate_of>},
}};
// Counts the entries up to and including "ID"; a column inserted before that point must raise it.
constexpr std::size_t basic_columns = 19;

// Comma-joined lists whose items a merge unites by their text.
constexpr std::array<Field, 5> text_lists{Field::email, Field::telegram, Field::viber, Field::whatsapp, Field::social};

bool is_list(Field field) {
  return field == Field::phone || field == Field::e164 || field == Field::phone_kinds ||
         std::ranges::find(text_lists, field) != text_lists.end();
}

// Null and empty text count as empty; a number does not, not even 0.
bool is_empty(const Value& value) {
  auto* text = std::get_if<std::string_view>(&value);
  return std::holds_alternative<std::monostate>(value) || (text && text->empty());
}

// A list's text; a number where a list belongs is taken as its digits.
std::string text_of(const Value& value) {
  if (auto* text = std::get_if<std::string_view>(&value)) return std::string(*text);
  char digits[64];
  auto end = std::visit(
      [&](auto number) -> char* {
        if constexpr (std::is_arithmetic_v<decltype(number)>) return std::to_chars(digits, digits + 64, number).ptr;
        return digits;
      },
      value);
  return std::string(digits, end);
}

std::vector<std::string> split_list(const Value& value) {
  std::vector<std::string> items;
  if (is_empty(value)) return items;
  auto text = text_of(value);
  for (std::size_t start = 0;;) {
    auto comma = text.find(',', start);
    // Without a further comma the count is huge and substr stops at the end of the text. Empty
    // items are kept, so "a,,b" gives three items and positions still match between paired lists.
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

std::string digits_of(std::string_view phone) {
  std::string digits;
  std::copy_if(phone.begin(), phone.end(), std::back_inserter(digits), [](char c) { return c >= '0' && c <= '9'; });
  return digits;
}

// A comma-joined list whose items are kept once each: an item repeats an
// earlier one when they share a key.
class UnitedList {
 public:
  // Adds `item` unless it repeats one; says whether it was added.
  bool add(const std::string& item, const std::vector<std::string>& keys) {
    bool repeats = std::ranges::any_of(keys, [&](const auto& key) { return seen_.contains(key); });
    // Keys are recorded for a repeated item too, so a later item can match through a spelling that
    // was itself dropped.
    seen_.insert(keys.begin(), keys.end());
    if (!repeats) {
      // added_ covers an empty first item: "" followed by "mobile" must become ",mobile" to keep
      // both places.
      if (!text_.empty() || added_) text_ += ',';
      text_ += item;
      added_ = true;
    }
    return !repeats;
  }
  std::string text() && { return std::move(text_); }

 private:
  std::string text_;
  bool added_ = false;
  std::set<std::string> seen_;
};

// The same number written in two ways is one phone: two phones are the same
// when their E.164 forms are, else when their digits are.
std::vector<std::string> phone_keys(const std::string& phone, const std::string& e164) {
  // The prefixes keep the kinds of key apart. Phone "(020) 55" with number "+442055" gives
  // "e+442055" and "d02055"; a phone with neither number nor digits matches only its exact text.
  std::vector<std::string> keys;
  if (!e164.empty()) keys.push_back("e" + e164);
  if (auto digits = digits_of(phone); !digits.empty()) keys.push_back("d" + digits);
  if (keys.empty()) keys.push_back("t" + phone);
  return keys;
}

// The E.164 form of each of the row's phones, when the two lists pair up.
std::vector<std::string> phone_numbers(const Row& row) {
  auto numbers = split_list(row[Field::e164]);
  // With unequal counts no position can be trusted, so all numbers are dropped and the phones are
  // compared by digits.
  if (numbers.size() != split_list(row[Field::phone]).size()) numbers.clear();
  return numbers;
}

}  // namespace

std::span<const Column> export_columns(bool extra_columns) {
  return std::span(columns).first(extra_columns ? columns.size() : basic_columns);
}

void OwnedRow::assign(const Row& row) {
  row_ = row;
  for (std::size_t i = 0; i < field_count; ++i) {
    // The copied row still views the source's texts; set_text stores each one and points the field
    // at the stored copy.
    if (auto* text = std::get_if<std::string_view>(&row.values[i])) set_text(static_cast<Field>(i), std::string(*text));
  }
  row_[Field::duplicate_of] = std::monostate{};
  phone_numbers_ = phone_numbers(row);
}

void OwnedRow::set_text(Field field, std::string text) {
  auto& owned = texts_[static_cast<std::size_t>(field)];
  owned = std::move(text);
  row_[field] = std::string_view(owned);
}

void OwnedRow::merge(const Row& duplicate) {
  for (std::size_t i = 0; i < field_count; ++i) {
    auto field = static_cast<Field>(i);
    if (is_list(field) || field == Field::duplicate_of || !is_empty(row_[field])) continue;
    if (auto* text = std::get_if<std::string_view>(&duplicate.values[i])) set_text(field, std::string(*text));
    else row_[field] = duplicate.values[i];
  }
  for (auto field : text_lists) {
    if (std::holds_alternative<std::monostate>(duplicate[field])) continue;
    UnitedList united;
    for (const auto& list : {split_list(row_[field]), split_list(duplicate[field])})
      for (const auto& item : list) united.add(item, {item});
    set_text(field, std::move(united).text());
  }
  merge_phones(duplicate);
  merge_numbers(duplicate);
}

void OwnedRow::merge_phones(const Row& duplicate) {
  if (std::holds_alternative<std::monostate>(duplicate[Field::phone])) return;
  UnitedList united;
  std::vector<std::string> numbers;
  auto add = [&](const std::vector<std::string>& phones, const std::vector<std::string>& e164) {
    for (std::size_t i = 0; i < phones.size(); ++i) {
      const auto& number = i < e164.size() ? e164[i] : std::string();
      // A number is kept only along with its phone, so both lists stay aligned for the next merge.
      // If "555-0100" is already kept, "5550100" shares its digits key and is dropped.
      if (united.add(phones[i], phone_keys(phones[i], number))) numbers.push_back(number);
    }
  };
  add(split_list(row_[Field::phone]), phone_numbers_);
  add(split_list(duplicate[Field::phone]), phone_numbers(duplicate));
  phone_numbers_ = std::move(numbers);
  set_text(Field::phone, std::move(united).text());
}

// The numbers in E.164 form, each once, with their kinds beside them.
void OwnedRow::merge_numbers(const Row& duplicate) {
  if (std::holds_alternative<std::monostate>(duplicate[Field::e164])) return;
  UnitedList numbers;
  UnitedList kinds;
  for (const Row* row : std::array<const Row*, 2>{&row_, &duplicate}) {
    auto e164 = split_list((*row)[Field::e164]);
    auto kinds_of_row = split_list((*row)[Field::phone_kinds]);
    for (std::size_t i = 0; i < e164.size(); ++i) {
      // Kinds are added without keys, so none counts as a repeat, and a missing kind becomes an
      // empty item. Numbers "+11,+22" with kinds "mobile,fixed", merged with "+22,+33" and
      // "fixed,mobile", give "+11,+22,+33" and "mobile,fixed,mobile".
      if (numbers.add(e164[i], {e164[i]})) kinds.add(i < kinds_of_row.size() ? kinds_of_row[i] : "", {});
    }
  }
  set_text(Field::e164, std::move(numbers).text());
  set_text(Field::phone_kinds, std::move(kinds).text());
}

}  // namespace tovrello::table_export
