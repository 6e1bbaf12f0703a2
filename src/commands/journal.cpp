/*
 * Carries the page's table changes to the record journal and its stored state back. A report is
 * checked item by item into a journal::Report, then handed to a host task that gives it to the
 * journal. Nothing is passed on until the last item has been checked, so one bad item refuses the
 * whole report.
 */
#include "commands/journal.hpp"

namespace tovrello {

namespace {

Outcome settled(const std::optional<std::string>& error) {
  return error ? Outcome::failure("the record journal was not written: " + *error) : Outcome::success();
}

}  // namespace

void journal_report(Host& host, ArgumentReader& args, Reply reply) {
  journal::Report report;
  report.cleared = args.boolean("cleared");
  const auto& rows = args.array("rows");
  const auto& handled = args.array("handled");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  for (const auto& row : rows) {
    // The size test comes before the indexing. [7, "{}"] passes, while [7.0, "{}"] is refused
    // because a float is no integer here.
    if (!row.is_array() || row.size() != 2 || !row[0].is_number_integer() || !row[1].is_string())
      return reply(Outcome::failure("argument \"rows\" of journal_report must hold [number, text] pairs"));
    report.rows.emplace_back(row[0].get<std::int64_t>(), row[1].get<std::string>());
  }
  for (const auto& seq : handled) {
    if (!seq.is_number_integer())
      return reply(Outcome::failure("argument \"handled\" of journal_report must hold numbers"));
    report.handled.push_back(seq.get<std::int64_t>());
  }
  // Checking the row texts takes a pass over them: off the GUI thread.
  host.run_task([&host, report = std::move(report), reply]() mutable {
    host.journal().report(std::move(report), [reply](std::optional<std::string> error) { reply(settled(error)); });
  });
}

void journal_restore(Host& host, ArgumentReader&, Reply reply) {
  host.journal().restore([reply](std::string json_text) { reply(Outcome::success_text(std::move(json_text))); });
}

}  // namespace tovrello
