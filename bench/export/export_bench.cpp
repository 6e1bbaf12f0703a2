// The host's export, timed on a store filled here: the benchmark's own side
// of bench/export/export_bench.mjs.
//
//   export_bench fill <store file> <rows>       fills a new store with rows like collected ones
//   export_bench run <store file> xlsx|csv <folder>
//
// `run` prints {"ms": <time of the export>, "growthBytes": <peak resident
// memory above that at the start>, "file": <path>}.
#include "export/export_table.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sqlite3.h>
#include <string>

namespace {

long status_bytes(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return std::atol(line.c_str() + std::strlen(key)) * 1024;
  return 0;
}

void check(sqlite3* db, int code) {
  if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW) return;
  std::cerr << "export_bench: " << sqlite3_errmsg(db) << "\n";
  std::exit(1);
}

// The table's schema as the store creates it, with rows shaped like the
// collectors' (texts, numbers, empty lists, a duplicate in twenty).
int fill(const char* file, long rows) {
  sqlite3* db = nullptr;
  check(db, sqlite3_open(file, &db));
  check(db, sqlite3_exec(db, R"(
    PRAGMA journal_mode = WAL;
    CREATE TABLE rows (
      no INTEGER PRIMARY KEY, id_key TEXT UNIQUE,
      source, country, city, keyword, name, phone, email, telegram, viber, whatsapp, social,
      address, label, score, website, lat, lng, link, id,
      e164 TEXT, phone_kinds TEXT, duplicate_of INTEGER, collected_at INTEGER NOT NULL);
    CREATE INDEX rows_by_group ON rows (coalesce(duplicate_of, no), no);
    BEGIN;)",
                         nullptr, nullptr, nullptr));
  sqlite3_stmt* insert = nullptr;
  check(db, sqlite3_prepare_v2(db, R"(INSERT INTO rows (no, id_key, source, country, city, keyword, name, phone,
      email, telegram, viber, whatsapp, social, address, label, score, website, lat, lng, link, id, e164,
      phone_kinds, duplicate_of, collected_at)
      VALUES (?1, ?2, 'Yell黄页', '英国', 'London', 'shop', ?3, ?4, ?5, '', '', '', '', ?6, 'Shop', 4.5, ?7,
              ?8, ?9, ?10, ?2, ?11, '固话', ?12, 1752537600000))",
                               -1, &insert, nullptr));
  for (long no = 1; no <= rows; ++no) {
    auto n = std::to_string(no);
    auto digits = std::to_string(1000 + no % 9000);
    std::string texts[] = {"id" + n,
                           "Shop " + n + ", \"Sons\"",
                           "+44 20 7946 " + digits,
                           no % 3 ? "" : "info@shop" + n + ".example",
                           n + " High Street, London",
                           "https://shop" + n + ".example/",
                           "https://www.yell.example/biz/" + n,
                           "+44207946" + digits};
    sqlite3_reset(insert);
    sqlite3_bind_int64(insert, 1, no);
    sqlite3_bind_text(insert, 2, texts[0].c_str(), -1, SQLITE_TRANSIENT);
    for (int i = 1; i < 6; ++i) sqlite3_bind_text(insert, i + 2, texts[i].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 8, 51.5 + static_cast<double>(no % 100000) / 1e6);
    sqlite3_bind_double(insert, 9, -0.12 - static_cast<double>(no % 7919) / 1e5);
    sqlite3_bind_text(insert, 10, texts[6].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 11, texts[7].c_str(), -1, SQLITE_TRANSIENT);
    if (no % 20 == 0) sqlite3_bind_int64(insert, 12, no - 7);
    else sqlite3_bind_null(insert, 12);
    check(db, sqlite3_step(insert));
  }
  sqlite3_finalize(insert);
  check(db, sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr));
  sqlite3_close(db);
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
