// Fills the record journal in a data folder with table rows, one JSON text a
// line on standard input, as the main page reports them (in batches), and
// prints the journal's size in bytes once it is closed.
// usage: fill_journal <data folder> < rows.jsonl
#include "journal/folder.hpp"

#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>

namespace {

constexpr std::size_t rows_per_report = 1000;

bool report(tovrello::journal::Store& store, tovrello::journal::Report batch) {
  std::promise<std::optional<std::string>> committed;
  store.report(std::move(batch), [&](std::optional<std::string> error) { committed.set_value(std::move(error)); });
  auto error = committed.get_future().get();
  if (error) std::cerr << "fill_journal: " << *error << "\n";
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fill_journal <data folder> < rows.jsonl\n";
    return 2;
  }
  std::filesystem::path folder = argv[1];
  {
    auto journal = tovrello::journal::open_journal(folder);
    if (!journal.store) {
      std::cerr << "fill_journal: no journal: " << journal.notice->reason << "\n";
      return 1;
    }
    tovrello::journal::Report batch;
    std::int64_t no = 0;
    for (std::string line; std::getline(std::cin, line);) {
      batch.rows.emplace_back(++no, std::move(line));
      if (batch.rows.size() == rows_per_report && !report(*journal.store, std::exchange(batch, {}))) return 1;
    }
    if (!batch.rows.empty() && !report(*journal.store, std::move(batch))) return 1;
  }
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("journal")) bytes += entry.file_size();
  std::printf("%ju\n", bytes);
  return 0;
}
