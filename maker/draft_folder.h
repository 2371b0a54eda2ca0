// A private folder that holds a draft the way it will be saved: the greeting
// text beside a copy of every file it names, each under its own name (a clash
// gets a number). The checks, the preview, packing and recording all read the
// greeting from here, so they see exactly what Save would write.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/result.h"
#include "maker/draft.h"

namespace gs {

class DraftFolder {
 public:
  DraftFolder();  // makes the folder under $TMPDIR (or /tmp)
  ~DraftFolder();  // removes it and everything in it
  DraftFolder(const DraftFolder&) = delete;
  DraftFolder& operator=(const DraftFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

  // Writes the draft as `file_name` in the folder (atomically), copying in
  // each file it names that is not there yet or has changed. Returns the
  // full path of the greeting file and fills `text` with what was written.
  // Safe to call from any thread.
  std::string Write(const GreetingDraft& draft, const std::string& file_name, DraftText* text);

 private:
  std::string Stage(const std::string& source);

  std::mutex mutex_;
  std::string path_;
  struct Staged {
    std::string name;
    long long size = -1;
    long long modified = -1;
  };
  std::map<std::string, Staged> staged_;  // source path -> its copy
  std::set<std::string> taken_;
};

// A name for `wanted` that `taken` does not hold: "card.png", then
// "card-2.png", "card-3.png", ...
std::string UnclashedName(const std::string& wanted, const std::set<std::string>& taken);

// Copies `from` to `to` (which must not exist) through a hidden temporary file
// in the same folder; a failure leaves nothing behind. Files larger than
// `limit` are not copied: `to` gets their size only (the checks then say
// they are too large).
Result<void> CopyFileWhole(const std::string& from, const std::string& to, long long limit);

}  // namespace gs
