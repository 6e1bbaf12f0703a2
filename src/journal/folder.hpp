#pragma once

#include "journal/store.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tovrello::journal {

// Running instances that each get a journal file of their own; one more
// runs without a journal rather than share a file.
inline constexpr int max_instances = 16;

// What the user should hear once about the journal of this run.
struct Notice {
  enum class Kind {
    moved_aside,     // `file`: where the unusable journal now lies; the table starts empty
    other_instance,  // `file`: the journal used because another instance holds the usual one
    unavailable,     // this run keeps no journal
  };
  Kind kind;
  std::string file;
  std::string reason;  // what was wrong, as SQLite or the file system says
};

struct OpenedJournal {
  std::unique_ptr<Store> store;  // null when no journal can be kept
  std::optional<Notice> notice;
};

// Opens the journal in `folder` (created when missing): journal.sqlite3 for
// the first running instance, journal-2.sqlite3 for a second one at the same
// time, and so on, so that instances never mix their rows and each start
// finds the rows of the same slot again. A file that cannot be used is
// renamed beside itself, never deleted, and a new journal takes its place.
OpenedJournal open_journal(const std::filesystem::path& folder);

}  // namespace tovrello::journal
