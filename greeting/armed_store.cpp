// The armed folder's files, always reached through the folder's own
// descriptor with O_NOFOLLOW, written whole or not at all.
#include "greeting/armed_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/file.h"

namespace gs {
namespace {

// Cap on an entry file's size; an encoded entry is a few short lines, so anything larger is
// reported as too large rather than read.
constexpr size_t kMaxEntryBytes = 4096;

std::string SystemReason() {
  return std::strerror(errno);
}

// "12.armed" with suffix ".armed" gives 12; anything else -1.
int IdOf(const std::string& name, const std::string& suffix) {
  // Accepts at most nine digits so the number fits an int; the length test also keeps digits
  // non-empty before its first character is read.
  if (name.size() <= suffix.size() || name.size() > suffix.size() + 9 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return -1;
  const std::string digits = name.substr(0, name.size() - suffix.size());
  // A leading zero is refused, so each id has one file name: "012.armed" and "0.armed" give -1.
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') return -1;
  return std::atoi(digits.c_str());
}

std::vector<std::string> Names(int dir) {
  std::vector<std::string> names;
  // closedir closes the descriptor it was given, so a duplicate is listed and the folder's own
  // descriptor stays open.
  const int copy = dup(dir);
  if (copy < 0) return names;
  DIR* listing = fdopendir(copy);
  if (!listing) {
    close(copy);
    return names;
  }
  // A duplicate shares its position with the folder's descriptor, so after an earlier listing
  // there would otherwise be nothing left to read.
  rewinddir(listing);
  while (const dirent* item = readdir(listing)) names.emplace_back(item->d_name);
  closedir(listing);
  return names;
}

// A small regular file in `dir`, not followed if it is a link.
Result<std::string> ReadSmallFile(int dir, const std::string& name) {
  // O_NOFOLLOW makes a final link fail with ELOOP, and O_NONBLOCK keeps the open of a FIFO from
  // blocking before the type check refuses it.
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return Fail(errno == ELOOP ? "it is a symbolic link" : "it cannot be read: " + SystemReason());
  struct stat info {};
  Result<std::string> text = Fail("it cannot be read");
  if (fstat(fd, &info) != 0) {
    text = Fail("it cannot be read: " + SystemReason());
  } else if (!S_ISREG(info.st_mode)) {
    text = Fail("it is not a regular file");
  } else if (static_cast<uint64_t>(info.st_size) > kMaxEntryBytes) {
    text = Fail("it is too large");
  } else {
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    // A short or failed read leaves the general "cannot be read" failure in place.
    if (read(fd, bytes.data(), bytes.size()) == info.st_size) text = std::move(bytes);
  }
  close(fd);
  return text;
}

}  // namespace

std::string ArmedFolderPath() {
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    data = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string home_dir = home && home[0] == '/' ? home : "";
    if (home_dir.empty()) {
      if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) home_dir = user->pw_dir;
    }
    data = home_dir + "/.local/share";
  }
  return data + "/greeting-show/armed";
}

ArmedStore::ArmedStore(std::string folder) : folder_(std::move(folder)) {}

ArmedStore::~ArmedStore() {
  if (dir_ >= 0) close(dir_);
}

Result<bool> ArmedStore::Open(bool create) {
  if (create) {
    // Makes each prefix in turn: "/a/b" tries "/a", then "/a/b" once find gives npos; a part that
    // already exists is fine.
    for (size_t slash = folder_.find('/', 1);; slash = folder_.find('/', slash + 1)) {
      const std::string part = folder_.substr(0, slash);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
        return Fail("cannot make the folder " + QuotedName(part) + ": " + SystemReason());
      if (slash == std::string::npos) break;
    }
  }
  // O_NOFOLLOW refuses a folder whose last component is a symbolic link.
  dir_ = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_ >= 0) return true;
  // Only a missing folder when not creating counts as nothing armed; any other failure is returned
  // as a reason.
  if (!create && errno == ENOENT) return false;
  return Fail("cannot open the folder " + QuotedName(folder_) + ": " + SystemReason());
}

std::vector<int> ArmedStore::Ids(const std::string& suffix) const {
  std::vector<int> ids;
  for (const std::string& name : Names(dir_))
    if (const int id = IdOf(name, suffix); id > 0) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

ArmedListing ArmedStore::List() const {
  ArmedListing out;
  std::vector<std::pair<time_t, ArmedEntry>> found;
  // Ids come sorted ascending, and the stable sort below keeps that order for entries with the
  // same moment.
  for (int id : Ids(".armed")) {
    const std::string name = std::to_string(id) + ".armed";
    const Result<std::string> text = ReadSmallFile(dir_, name);
    // A read failure is passed on as the entry's failure, so both kinds are reported the same way.
    Result<ArmedEntry> entry = text ? DecodeArmedEntry(*text) : text.failure();
    if (entry && !entry->standard) {
      struct stat info {};
      const std::string greeting = std::to_string(id) + ".greeting";
      // Only a regular file counts as the greeting; a link in its place is not followed and makes
      // the entry damaged.
      if (fstatat(dir_, greeting.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(info.st_mode))
        entry = Fail("its greeting file " + greeting + " is missing");
    }
    if (!entry) {
      out.problems.push_back("armed greeting " + std::to_string(id) + " (" +
                             QuotedName(folder_ + "/" + name) + ") is damaged: " + entry.reason() +
                             "; ignored (greeting-show --disarm " + std::to_string(id) +
                             " removes it)");
      continue;
    }
    entry->id = id;
    // MomentOf asks the time zone again, so the order follows the zone in force at this listing.
    found.emplace_back(MomentOf(entry->at), std::move(*entry));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& item : found) out.entries.push_back(std::move(item.second));
  return out;
}

Result<void> ArmedStore::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes,
                                   bool replace) {
  // The process id and a per-process counter make the temporary name distinct, and O_EXCL refuses
  // one that already exists.
  static int counter = 0;
  const std::string temp = ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  const int fd =
      openat(dir_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail("cannot write in " + QuotedName(folder_) + ": " + SystemReason());
  const bool written = WriteWhole(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  // errno is kept before close, which could change it, so the write or sync failure is what gets
  // reported.
  const std::string reason = SystemReason();
  const bool closed = close(fd) == 0;
  Result<void> placed;
  if (written && closed) {
    // Replacing renames over the name; otherwise linkat fails with EEXIST when the name exists, so
    // a new file never overwrites one, and the temporary name is removed afterwards.
    const bool moved = replace ? renameat(dir_, temp.c_str(), dir_, name.c_str()) == 0
                               : linkat(dir_, temp.c_str(), dir_, name.c_str(), 0) == 0;
    if (!moved) placed = Fail(errno == EEXIST ? kExists : "cannot write: " + SystemReason());
  } else {
    placed = Fail("cannot write in " + QuotedName(folder_) + ": " + reason);
  }
  if (!placed || !replace) unlinkat(dir_, temp.c_str(), 0);
  // Syncing the folder makes the new name itself durable.
  if (placed) fsync(dir_);
  return placed;
}

Result<int> ArmedStore::Add(ArmedEntry entry, const std::vector<PayloadEntry>& greeting) {
  std::vector<uint8_t> payload;
  if (!entry.standard) {
    Result<std::vector<uint8_t>> encoded = EncodePayload(greeting, 0);
    if (!encoded) return encoded.failure();
    payload = std::move(*encoded);
  }
  int id = 0;
  // Starts above the highest id in use under any of the three suffixes, so a playing entry's
  // number is not reused while it plays.
  for (const char* suffix : {".armed", ".greeting", ".playing"}) {
    const std::vector<int> ids = Ids(suffix);
    if (!ids.empty()) id = std::max(id, ids.back());
  }
  const std::string text = EncodeArmedEntry(entry);
  const std::vector<uint8_t> entry_bytes(text.begin(), text.end());
  // Another process may take a number between the scan and the write; each kExists moves on to the
  // next number, up to 1000 times.
  for (int tries = 0; tries < 1000; ++tries) {
    ++id;
    const std::string base = std::to_string(id);
    if (!entry.standard) {
      const Result<void> kept = WriteFile(base + ".greeting", payload, false);
      if (!kept && kept.reason() == kExists) continue;
      if (!kept) return kept.failure();
    }
    const Result<void> armed = WriteFile(base + ".armed", entry_bytes, false);
    if (armed) return id;
    unlinkat(dir_, (base + ".greeting").c_str(), 0);
    if (armed.reason() != kExists) return armed.failure();
  }
  return Fail("no free number for it in " + QuotedName(folder_));
}

bool ArmedStore::Remove(int id) {
  const std::string base = std::to_string(id);
  // Only a failed unlink of the entry makes this false; the greeting file's removal is not
  // checked, since the standard show has none.
  if (unlinkat(dir_, (base + ".armed").c_str(), 0) != 0) return false;
  unlinkat(dir_, (base + ".greeting").c_str(), 0);
  fsync(dir_);
  return true;
}

int ArmedStore::RemoveAll() {
  int entries = 0;
  for (const std::string& name : Names(dir_)) {
    // Counts only removed .armed files; greetings, playing entries and leftover temporaries are
    // removed without being counted.
    const bool armed = IdOf(name, ".armed") > 0;
    if (armed || IdOf(name, ".greeting") > 0 || IdOf(name, ".playing") > 0 ||
        name.rfind(".tmp-", 0) == 0) {
      if (unlinkat(dir_, name.c_str(), 0) == 0 && armed) ++entries;
    }
  }
  fsync(dir_);
  return entries;
}

bool ArmedStore::Claim(int id) {
  const std::string base = std::to_string(id);
  // rename is atomic within the folder: of two waiters claiming the same id, the second finds no
  // .armed file and gets false.
  return renameat(dir_, (base + ".armed").c_str(), dir_, (base + ".playing").c_str()) == 0;
}

void ArmedStore::Finish(int id) {
  const std::string base = std::to_string(id);
  unlinkat(dir_, (base + ".playing").c_str(), 0);
  unlinkat(dir_, (base + ".greeting").c_str(), 0);
  fsync(dir_);
}

void ArmedStore::RemoveLeftovers() {
  for (int id : Ids(".playing")) Finish(id);
}

Result<Payload> ArmedStore::ReadGreeting(int id) const {
  const std::string name = std::to_string(id) + ".greeting";
  const int fd = openat(dir_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(name + ": " + SystemReason());
  struct stat info {};
  PayloadReading reading;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    reading.status = PayloadStatus::kDamaged;
    reading.problem = "not a regular file";
  } else {
    // Reads through the open descriptor's /proc path, so the file checked as regular is the one
    // read even if the name is replaced meanwhile.
    reading = ReadPayloadFromFile("/proc/self/fd/" + std::to_string(fd));
  }
  close(fd);
  if (reading.status == PayloadStatus::kOk) return std::move(reading.payload);
  return Fail(name + ": " +
              (reading.status == PayloadStatus::kNone ? "holds no greeting"
                                                      : "is damaged (" + reading.problem + ")"));
}

ArmedStore::Lock::Lock(const ArmedStore& store) {
  fd_ = openat(store.dir_, ".lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    // Retries when a signal interrupts the wait; the lock lasts until the destructor closes the
    // descriptor.
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

ArmedStore::Lock::~Lock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace gs
