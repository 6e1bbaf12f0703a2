/*
 * Validates an export call, then leaves the slow part to a host task that writes the file and
 * replies with its path and counts. The store, folder, request and timestamp are fixed before the
 * task starts and captured by value. The host is held by reference, so it must outlive the task,
 * which also sends progress events through it.
 */
#include "commands/export.hpp"

#include "app/identity.hpp"
#include "commands/email_domains.hpp"
#include "export/export_table.hpp"

#include <chrono>

namespace tovrello {

namespace {

// Each event repaints the page's progress bar.
constexpr std::chrono::milliseconds progress_interval{250};

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Tells the main page how far the export is, at most once per interval.
table_export::Progress progress_events(Host& host) {
  // The last event's time lives in the closure, so each export has its own throttle. After an
  // event at 1000 ms, a call at 1249 ms is dropped and one at 1250 ms emits.
  return [&host, last = std::chrono::steady_clock::time_point{}](std::int64_t done, std::int64_t total) mutable {
    auto now = std::chrono::steady_clock::now();
    if (now - last < progress_interval) return;
    last = now;
    host.emit(identity::main_label, export_progress_event, {{"done", done}, {"total", total}});
  };
}

}  // namespace

void export_table(Host& host, ArgumentReader& args, Reply reply) {
  auto format = args.text("format");
  table_export::Request request;
  request.extra_columns = args.boolean("extraColumns");
  request.merge_duplicates = args.boolean("mergeDuplicates");
  // Handing over the function rather than its results means the texts are looked up when the
  // export asks for them.
  request.email_checks = email_check_column;
  if (args.error()) return reply(Outcome::failure(*args.error()));
  if (format != "xlsx" && format != "csv")
    return reply(Outcome::failure("argument \"format\" of export_table must be \"xlsx\" or \"csv\""));
  // Other formats were rejected above, so whatever is not xlsx here is csv.
  request.format = format == "xlsx" ? table_export::Format::xlsx : table_export::Format::csv;
  auto store = host.records().store_file();
  if (!store) return reply(Outcome::failure("this run keeps no table to export"));

  host.run_task([&host, store = *store, folder = host.download_folder(), request, timestamp = now_ms(), reply] {
    // Downloads create the folder when it is missing; so does an export.
    std::error_code ignored;
    // This overload reports failure through the error code instead of throwing; the export's own
    // result decides the reply.
    std::filesystem::create_directories(folder, ignored);
    auto result = table_export::export_table(store, folder, request, timestamp, progress_events(host));
    if (auto* error = std::get_if<std::string>(&result)) return reply(Outcome::failure(*error));
    const auto& exported = std::get<table_export::Exported>(result);
    reply(Outcome::success(
        {{"file", exported.file.string()}, {"rows", exported.rows}, {"cutCells", exported.cut_cells}}));
  });
}

}  // namespace tovrello
