// A journal file of any bytes, as the program finds it at start: it is read
// back as JSON text that the page can parse, or it is moved aside unchanged
// and a new, empty journal takes its place; never a crash.
#include "checks.hpp"
#include "journal/folder.hpp"
#include "json/json.hpp"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

namespace fs = std::filesystem;
using tovrello::fuzz::check;

namespace {

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

tovrello::journal::Snapshot read_back(tovrello::journal::Store& store) {
  std::promise<std::variant<tovrello::journal::Snapshot, std::string>> read;
  store.read([&](auto result) { read.set_value(std::move(result)); });
  auto result = read.get_future().get();
  check(std::holds_alternative<tovrello::journal::Snapshot>(result), "a journal that opened reads back");
  return std::get<tovrello::journal::Snapshot>(std::move(result));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path folder = fs::temp_directory_path() / ("tovrello-fuzz-journal-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::string found(reinterpret_cast<const char*>(data), size);
  std::ofstream(folder / "journal.sqlite3", std::ios::binary) << found;

  auto journal = tovrello::journal::open_journal(folder);
  check(journal.store != nullptr, "a journal is always kept in a folder of its own");
  if (journal.notice) {
    check(journal.notice->kind == tovrello::journal::Notice::Kind::moved_aside, "only a moved-aside file is told of");
    check(bytes_of(journal.notice->file) == found, "the file moved aside keeps its bytes");
  }
  auto snapshot = read_back(*journal.store);
  if (journal.notice) check(snapshot.rows.empty() && snapshot.relays.empty(), "a new journal starts empty");
  check(tovrello::json::is_json(tovrello::journal::encode_snapshot(snapshot)), "what restore sends is JSON text");
  journal.store.reset();
  fs::remove_all(folder);
  return 0;
}
