// Fills the records store in a data folder with `rows` made-up listings, as
// the main page appends them (one in fifty a duplicate of an earlier one by
// its number), and prints the store's size in bytes once it is closed.
// usage: fill_store <data folder> <rows>
#include "store/folder.hpp"

#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>

namespace {

using namespace tovrello::store;

// Appends are queued; waiting every so many bounds the queue.
constexpr int rows_per_wait = 10000;

NewRow listing(int i) {
  auto text = [](std::string value) { return nlohmann::json(std::move(value)); };
  int number = i % 50 == 49 ? i - 1 : i;  // a branch sharing the previous listing's number
  auto phone = "+49 30 " + std::to_string(1000000 + number);
  auto e164 = "+4930" + std::to_string(1000000 + number);
  NewRow row{.id_key = "#listing-" + std::to_string(i)};
  row.values = {text("maps"),
                text("Germany"),
                text("Berlin"),
                text("cafe"),
                text("Cafe Listing " + std::to_string(i)),
                text(phone),
                text("info" + std::to_string(i) + "@cafe.example"),
                text(""),
                text(""),
                text(""),
                text(""),
                text("Friedrichstrasse " + std::to_string(i % 300) + ", 10117 Berlin"),
                text("Cafe"),
                4.5,
                text("https://cafe" + std::to_string(i) + ".example/"),
                52.5 + (i % 1000) * 1e-3,
                13.4 + (i / 1000 % 1000) * 1e-3,
                text("https://maps.example/place/" + std::to_string(i)),
                text("listing-" + std::to_string(i))};
  row.e164 = e164;
  row.phone_kinds = "FIXED_LINE";
  row.place_numbers = {e164};
  row.name_key = "cafelisting" + std::to_string(i);
  row.place = Place{52.5 + (i % 1000) * 1e-3, 13.4 + (i / 1000 % 1000) * 1e-3};
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fill_store <data folder> <rows>\n";
    return 2;
  }
  std::filesystem::path folder = argv[1];
  int rows = std::stoi(argv[2]);
  {
    auto opened = open_store(folder);
    if (!opened.store) {
      std::cerr << "fill_store: no store: " << opened.notice->reason << "\n";
      return 1;
    }
    for (int i = 0; i < rows; ++i) {
      bool wait = i % rows_per_wait == rows_per_wait - 1 || i == rows - 1;
      std::promise<std::optional<std::string>> done;
      opened.store->append(listing(i), [&done, wait](std::variant<Appended, Failure> outcome) {
        auto* failure = std::get_if<Failure>(&outcome);
        if (failure) std::cerr << "fill_store: " << failure->text << "\n";
        if (wait) done.set_value(failure ? std::optional(failure->text) : std::nullopt);
      });
      if (wait && done.get_future().get()) return 1;
    }
  }
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("journal")) bytes += entry.file_size();
  std::printf("%ju\n", bytes);
  return 0;
}
