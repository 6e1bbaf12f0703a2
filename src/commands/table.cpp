/*
 * Checks the page's arguments for the records table and hands them to the host's record store.
 * Each command reads its arguments first, replies with a failure if one is wrong, and otherwise
 * passes the store a callback that settles the reply. Appending goes through read_row, which fills
 * a store::NewRow with the help of read_values and read_numbers. Nothing reaches the store before
 * these checks have passed.
 */
#include "commands/table.hpp"

#include "app/identity.hpp"

namespace tovrello {

namespace {

Outcome settled(const std::optional<std::string>& error) {
  return error ? Outcome::failure("the records store was not written: " + *error) : Outcome::success();
}

// Applies one of the JSON type tests, given as a member pointer, to each item and stops at the
// first that fails. An empty list passes, so callers that need a certain length test the size
// themselves.
bool all_of(const nlohmann::json& list, bool (nlohmann::json::*kind)() const noexcept) {
  for (const auto& item : list)
    if (!(item.*kind)()) return false;
  return true;
}

// Returns the failure text, or nothing when the values fit. The count must match exactly, so an
// unknown field has to be sent as null instead of being left out. Booleans, lists and objects are
// refused.
std::optional<std::string> read_values(const nlohmann::json& values, store::NewRow& row) {
  if (values.size() != store::row_field_count)
    return "argument \"values\" of table_append must hold " + std::to_string(store::row_field_count) + " values";
  for (const auto& value : values) {
    if (!value.is_string() && !value.is_number() && !value.is_null())
      return "argument \"values\" of table_append must hold texts, numbers and nulls";
    row.values.push_back(value);
  }
  return std::nullopt;
}

// Joins the pairs into two comma-separated texts, numbers in one and kinds in the other, in the
// same order. [["+4930", "a"], ["+4989", "b"]] gives "+4930,+4989" and "a,b".
std::optional<std::string> read_numbers(const nlohmann::json& numbers, store::NewRow& row) {
  for (const auto& pair : numbers) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return "argument \"numbers\" of table_append must hold [number, kind] text pairs";
    if (!row.e164.empty()) {
      row.e164 += ',';
      row.phone_kinds += ',';
    }
    row.e164 += pair[0].get_ref<const std::string&>();
    row.phone_kinds += pair[1].get_ref<const std::string&>();
  }
  return std::nullopt;
}

// Fills the row step by step and returns at the first failure, which can leave it half filled; the
// caller must then drop it.
std::optional<std::string> read_row(ArgumentReader& args, store::NewRow& row) {
  auto key = args.text("key");
  const auto& values = args.array("values");
  const auto& numbers = args.array("numbers");
  const auto& place_numbers = args.array("placeNumbers");
  row.name_key = args.text("name");
  const auto& place = args.array("place");
  const auto& handled = args.array("handled");
  // This has to come before the lists are used: a failed read yields an empty list, and an empty
  // "place" or "handled" would otherwise pass as a valid absent value.
  if (args.error()) return args.error();
  row.id_key = std::move(key);
  if (auto error = read_values(values, row)) return error;
  if (auto error = read_numbers(numbers, row)) return error;
  if (!all_of(place_numbers, &nlohmann::json::is_string))
    return "argument \"placeNumbers\" of table_append must hold texts";
  for (const auto& number : place_numbers) row.place_numbers.push_back(number.get<std::string>());
  // An empty list means no place. [52.5, 13.4] becomes Place{52.5, 13.4}, while [52.5] is refused
  // for its length before its items are looked at.
  if (!place.empty() && (place.size() != 2 || !all_of(place, &nlohmann::json::is_number)))
    return "argument \"place\" of table_append must be [lat, lng] or []";
  if (!place.empty()) row.place = store::Place{place[0].get<double>(), place[1].get<double>()};
  // At most one number fits, since a row has a single handled_seq; [] leaves that field unset.
  if (handled.size() > 1 || !all_of(handled, &nlohmann::json::is_number_integer))
    return "argument \"handled\" of table_append must be [seq] or []";
  if (!handled.empty()) row.handled_seq = handled[0].get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

void table_restore(Host& host, ArgumentReader&, Reply reply) {
  // The store gets two callbacks: the first emits a row count to the main window, the second
  // settles this call.
  host.records().restore(
      [&host](std::int64_t count) {
        host.emit(identity::main_label, "rows-changed", {{"count", count}});
      },
      [reply](std::string json_text) { reply(Outcome::success_text(std::move(json_text))); });
}

// Queued on the GUI thread, where messages arrive in order, so rows are
// numbered in the order the page appended them.
void table_append(Host& host, ArgumentReader& args, Reply reply) {
  store::NewRow row;
  if (auto error = read_row(args, row)) return reply(Outcome::failure(*error));
  host.records().append(std::move(row), [reply](std::variant<store::Appended, store::Failure> result) {
    if (auto* failure = std::get_if<store::Failure>(&result))
      return reply(Outcome::failure("the records store was not written: " + failure->text));
    const auto& appended = std::get<store::Appended>(result);
    // Both members start as null so that the answer has the same shape in each case. A new row
    // numbered 12 that repeats row 5 gives {"no": 12, "duplicateOf": 5}.
    nlohmann::json answer{{"no", nullptr}, {"duplicateOf", nullptr}};
    if (appended.no) answer["no"] = *appended.no;
    if (appended.duplicate_of) answer["duplicateOf"] = *appended.duplicate_of;
    reply(Outcome::success(std::move(answer)));
  });
}

void table_seen(Host& host, ArgumentReader& args, Reply reply) {
  auto key = args.text("key");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  host.records().seen(std::move(key), [reply](std::variant<bool, store::Failure> seen) {
    if (auto* failure = std::get_if<store::Failure>(&seen))
      return reply(Outcome::failure("the records store could not be read: " + failure->text));
    reply(Outcome::success(std::get<bool>(seen)));
  });
}

void table_rows(Host& host, ArgumentReader& args, Reply reply) {
  auto first = args.integer("first");
  auto count = args.integer("count");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  // Zero is let through; only a negative count is refused here.
  if (count < 0) return reply(Outcome::failure("argument \"count\" of table_rows must not be negative"));
  host.records().rows(first, count, [reply](std::variant<std::string, store::Failure> rows) {
    if (auto* failure = std::get_if<store::Failure>(&rows))
      return reply(Outcome::failure("the records store could not be read: " + failure->text));
    reply(Outcome::success_text(std::move(std::get<std::string>(rows))));
  });
}

void table_clear(Host& host, ArgumentReader&, Reply reply) {
  host.records().clear([reply](std::optional<std::string> error) { reply(settled(error)); });
}

void relays_handled(Host& host, ArgumentReader& args, Reply reply) {
  const auto& seqs = args.array("seqs");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  if (!all_of(seqs, &nlohmann::json::is_number_integer))
    return reply(Outcome::failure("argument \"seqs\" of relays_handled must hold numbers"));
  // The conversion to 64-bit numbers relies on the check above, as get would throw on an item that
  // is not a number.
  host.records().handled(seqs.get<std::vector<std::int64_t>>(),
                         [reply](std::optional<std::string> error) { reply(settled(error)); });
}

}  // namespace tovrello
