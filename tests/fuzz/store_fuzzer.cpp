// A store file of any bytes, as the program finds it at start: its rows and
// relays read back as JSON text that the page can parse, or it is moved
// aside unchanged and a new, empty store takes its place; never a crash.
#include "checks.hpp"
#include "json/json.hpp"
#include "store/folder.hpp"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

namespace fs = std::filesystem;
using tovrello::fuzz::check;
using namespace tovrello::store;

namespace {

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TableStore::Contents contents_of(TableStore& store) {
  std::promise<std::variant<TableStore::Contents, Failure>> read;
  store.contents([&](auto result) { read.set_value(std::move(result)); });
  auto result = read.get_future().get();
  check(std::holds_alternative<TableStore::Contents>(result), "a store that opened reads back");
  return std::get<TableStore::Contents>(std::move(result));
}

std::string rows_of(TableStore& store) {
  std::promise<std::variant<std::string, Failure>> read;
  store.rows(1, 1000, [&](auto result) { read.set_value(std::move(result)); });
  auto result = read.get_future().get();
  check(std::holds_alternative<std::string>(result), "a store that opened reads its rows");
  return std::get<std::string>(std::move(result));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path folder = fs::temp_directory_path() / ("tovrello-fuzz-store-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::string found(reinterpret_cast<const char*>(data), size);
  std::ofstream(folder / "journal.sqlite3", std::ios::binary) << found;

  auto opened = open_store(folder);
  check(opened.store != nullptr, "a store is always kept in a folder of its own");
  if (opened.notice) {
    check(opened.notice->kind == Notice::Kind::moved_aside, "only a moved-aside file is told of");
    check(bytes_of(opened.notice->file) == found, "the file moved aside keeps its bytes");
  }
  auto contents = contents_of(*opened.store);
  if (opened.notice) check(contents.count == 0 && contents.relays.empty(), "a new store starts empty");
  check(tovrello::json::is_json(rows_of(*opened.store)), "the rows are sent as JSON text");
  opened.store.reset();
  fs::remove_all(folder);
  return 0;
}
