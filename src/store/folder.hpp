#pragma once

#include "store/table_store.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tovrello::store {

// Running instances that each get a store file of their own; one more
// runs without a store rather than share a file.
inline constexpr int max_instances = 16;

// What the user should hear once about the store of this run.
struct Notice {
  enum class Kind {
    moved_aside,     // `file`: where the unusable store now lies; the table starts empty
    other_instance,  // `file`: the store used because another instance holds the usual one
    unavailable,     // this run keeps no store
  };
  Kind kind;
  std::string file;
  std::string reason;  // what was wrong, as SQLite or the file system says
};

struct OpenedStore {
  std::unique_ptr<TableStore> store;  // null when no store can be kept
  std::optional<Notice> notice;
};

// Opens the store in `folder` (created when missing): journal.sqlite3 for
// the first running instance, journal-2.sqlite3 for a second one at the same
// time, and so on, so that instances never mix their rows and each start
// finds the rows of the same slot again. (The names are those of the
// record journal the store grew from, so that its files are found and, in
// the old format, moved aside with a notice.) A file that cannot be used is
// renamed beside itself, never deleted, and a new store takes its place.
OpenedStore open_store(const std::filesystem::path& folder);

}  // namespace tovrello::store
