// Files, the one place that talks to the system about them: reading a whole
// file within a size limit, the process's umask, temporary files beside a
// target and the atomic replace. Reasons are phrases to follow a file's
// name in a message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace gs {

// What the system says about a file when it is opened.
struct FileFacts {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t owner = 0;
  uint32_t mode = 0;        // the permission bits
  int64_t modified_ns = 0;  // since the epoch
  uint64_t size = 0;
};

struct WholeFileRead {
  uint64_t limit = 0;  // a larger file is refused before anything is read
  // The reason given for a file over the limit ("is too large" unless set).
  std::string too_large;
  // False: a symbolic link as the last part of the name is refused.
  bool follow_links = true;
};

// Reads a regular file of at most `options.limit` bytes. Opening never
// blocks (a named pipe would), and the size is known before memory is set
// aside. Reasons: "cannot be read: <system reason>", "is a folder, not a
// file", "is not a regular file", options.too_large. A file that shrinks
// while it is read gives what was there. `facts`, when given, is filled for
// the file that was opened.
Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path, const WholeFileRead& options,
                                           FileFacts* facts = nullptr);

// Writes all `length` bytes to the descriptor, going on after a signal
// interrupts; false with errno set when the system refuses.
bool WriteWhole(int fd, const void* data, size_t length);

// A file opened for reading pieces of it at given offsets. Opening never
// blocks; whether it is a regular file is for the caller to ask.
class FileForReading {
 public:
  // Reasons: "cannot be read: <system reason>".
  static Result<FileForReading> Open(const std::string& path);
  FileForReading(FileForReading&& other) noexcept;
  FileForReading& operator=(FileForReading&& other) noexcept;
  ~FileForReading();

  bool regular() const { return regular_; }
  uint64_t size() const { return size_; }
  // Exactly `length` bytes at `offset`. Reasons: "cannot be read: <system
  // reason>", "it ended early".
  Result<void> ReadAt(uint64_t offset, uint8_t* out, size_t length) const;

 private:
  FileForReading() = default;
  int fd_ = -1;
  bool regular_ = false;
  uint64_t size_ = 0;
};

// What the system says about `path` itself (a link is not followed).
// Reasons: "cannot be read: <system reason>", "is not a regular file".
Result<FileFacts> LookAtFile(const std::string& path);

// The coarse wall clock that file times come from, in ns since the epoch.
int64_t FileClockNowNs();

// Removes `path` only when it is still the file `facts` describe (not
// followed if it is now a link).
bool RemoveIfSameFile(const std::string& path, const FileFacts& facts);

// The process's effective user.
uint32_t ProcessOwner();

// The process's umask, read without changing it (other threads may create
// files meanwhile).
uint32_t ProcessUmask();

// ".<start of the target's name>.XXXXXX<suffix>" in the target's folder: a
// name mkstemp fills in, short enough for any file system whatever the
// target's length (the target's name is cut to a few bytes).
std::string TemporaryNameBeside(const std::string& target, const std::string& suffix = "");

// A file written under a temporary name beside its target and put in place
// by Commit(): synced, given its mode, renamed over the target and the
// folder synced. Until then (and whenever the object goes without a
// commit, or a signal ends the process: core/fatal_cleanup.h) the
// temporary file is removed and the target is untouched.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary file (mode 0600 while it is written).
  Result<void> Create(const std::string& target);
  Result<void> Write(const uint8_t* data, size_t length);
  // Copies `length` bytes from the start of the file at `source`.
  Result<void> CopyFrom(const std::string& source, uint64_t length);
  // `mode` less the umask, then sync, rename, folder sync.
  Result<void> Commit(uint32_t mode);

  const std::string& temporary_path() const { return temporary_; }

 private:
  void Discard();

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  int cleanup_ = -1;  // the temporary file's registration for a fatal signal
};

// `text` as the whole new content of `target` (mode `mode` less the
// umask), through a ReplacingFile: whole or not at all.
Result<void> ReplaceFileWith(const std::string& target, const std::string& text, uint32_t mode);

// Points the process's standard error at /dev/null while it lives (for a
// library that prints what the user must not see).
class SilencedStandardError {
 public:
  SilencedStandardError();
  ~SilencedStandardError();
  SilencedStandardError(const SilencedStandardError&) = delete;
  SilencedStandardError& operator=(const SilencedStandardError&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace gs
