// The host's export, timed on a store filled here: the benchmark's own side
// of bench/export/export_bench.mjs.
//
//   export_bench fill <store file> <rows>       fills a new store with rows like collected ones
//   export_bench run <store file> xlsx|csv <folder>
//
// `run` prints {"ms": <time of the export>, "growthBytes": <peak resident
// memory above that at the start>, "file": <path>}.
#include "export/export_table.hpp"
#include "store/table_store.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <string>

namespace {

long status_bytes(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return std::atol(line.c_str() + std::strlen(key)) * 1024;
  return 0;
}

// Appends are queued; waiting every so many bounds the queue.
constexpr long rows_per_wait = 10000;

// Rows shaped like the collectors' (texts, numbers, empty lists, a
// duplicate in twenty), appended through the records store.
int fill(const char* file, long rows) {
  using namespace tovrello::store;
  auto opened = TableStore::open(file);
  if (auto* error = std::get_if<OpenError>(&opened)) {
    std::cerr << "export_bench: " << error->text << "\n";
    return 1;
  }
  auto& store = *std::get<std::unique_ptr<TableStore>>(opened);
  auto text = [](std::string value) { return nlohmann::json(std::move(value)); };
  for (long no = 1; no <= rows; ++no) {
    auto n = std::to_string(no);
    auto digits = std::to_string(1000 + no % 9000);
    NewRow row{.id_key = "#id" + n};
    row.values = {text("Yell黄页"),
                  text("英国"),
                  text("London"),
                  text("shop"),
                  text("Shop " + n + ", \"Sons\""),
                  text("+44 20 7946 " + digits),
                  text(no % 3 ? "" : "info@shop" + n + ".example"),
                  text(""),
                  text(""),
                  text(""),
                  text(""),
                  text(n + " High Street, London"),
                  text("Shop"),
                  4.5,
                  text("https://shop" + n + ".example/"),
                  51.5 + static_cast<double>(no % 100000) / 1e6,
                  -0.12 - static_cast<double>(no % 7919) / 1e5,
                  text("https://www.yell.example/biz/" + n),
                  text("id" + n)};
    row.e164 = "+44207946" + digits;
    row.phone_kinds = "固话";
    // A row numbered in twenty duplicates row no - 7 by a shared place number.
    row.place_numbers = {"place-" + std::to_string(no % 20 == 0 ? no - 7 : no)};
    bool wait = no % rows_per_wait == 0 || no == rows;
    std::promise<void> appended;
    auto done = appended.get_future();
    store.append(std::move(row), [&appended, wait](auto result) {
      if (std::holds_alternative<Failure>(result))
        std::cerr << "export_bench: " << std::get<Failure>(result).text << "\n";
      if (wait) appended.set_value();
    });
    if (wait) done.wait();
  }
  return 0;
}

int run(const char* store, const std::string& format, const char* folder) {
  using namespace tovrello::table_export;
  Request request;
  request.format = format == "xlsx" ? Format::xlsx : Format::csv;
  long start_bytes = status_bytes("VmRSS:");
  auto start = std::chrono::steady_clock::now();
  auto result = export_table(store, folder, request, 1752537600000, [](std::int64_t, std::int64_t) {});
  std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
  if (auto* error = std::get_if<std::string>(&result)) {
    std::cerr << "export_bench: " << *error << "\n";
    return 1;
  }
  std::printf("{\"ms\": %.1f, \"growthBytes\": %ld, \"file\": \"%s\"}\n", ms.count(),
              status_bytes("VmHWM:") - start_bytes, std::get<Exported>(result).file.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "fill") return fill(argv[2], std::atol(argv[3]));
  if (argc == 5 && std::string(argv[1]) == "run") return run(argv[2], argv[3], argv[4]);
  std::cerr << "usage: export_bench fill <store file> <rows> | run <store file> xlsx|csv <folder>\n";
  return 2;
}
