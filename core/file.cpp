/*
 * Wraps the POSIX calls the program makes on files. Whole-file reads check type and size through
 * fstat on the opened descriptor before any memory is set aside. Read and write loops retry on
 * EINTR, and failures become reasons from strerror. ReplacingFile goes Create, then Write or
 * CopyFrom any number of times, then Commit. Create registers the temporary name with
 * core/fatal_cleanup so a signal removes it, and Commit or Discard end that registration.
 * SilencedStandardError swaps descriptor 2 for /dev/null and back.
 */
#include "core/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "core/fatal_cleanup.h"

namespace gs {
namespace {

std::string SystemReason() {
  return std::strerror(errno);
}

FileFacts FactsOf(const struct stat& info) {
  FileFacts facts;
  facts.device = static_cast<uint64_t>(info.st_dev);
  facts.inode = static_cast<uint64_t>(info.st_ino);
  facts.owner = static_cast<uint32_t>(info.st_uid);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the type
  // bits: st_mode 0100644 gives 0644.
  facts.mode = static_cast<uint32_t>(info.st_mode & 07777);
  // Seconds times 1e9 plus nanoseconds: 2 s and 5 ns give 2000000005.
  facts.modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  facts.size = static_cast<uint64_t>(info.st_size);
  return facts;
}

// A descriptor closed when it goes out of scope.
struct Fd {
  // -1 means there is nothing to close; copying is deleted so each descriptor is closed once.
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Reads exactly `length` bytes at `offset`; false with errno set (0 for an early end).
bool PreadAll(int fd, uint8_t* out, size_t length, uint64_t offset) {
  while (length > 0) {
    const ssize_t got = pread(fd, out, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // A return of 0 is end of file before `length` bytes arrived; setting errno to 0 lets ReadAt
    // and CopyFrom tell it from a system error.
    if (got <= 0) {
      if (got == 0) errno = 0;
      return false;
    }
    out += got;
    length -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// The signals that may come from outside while a temporary file is being
// created, held back until its name is registered.
constexpr int kOutsideSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path, const WholeFileRead& options,
                                           FileFacts* facts) {
  // O_NONBLOCK keeps open from hanging on a FIFO; without follow_links, O_NOFOLLOW makes open fail
  // when the last part of the name is a link.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (options.follow_links ? 0 : O_NOFOLLOW);
  Fd file(open(path.c_str(), flags));
  if (file.fd < 0) return Fail("cannot be read: " + SystemReason());
  struct stat info {};
  // Checking the descriptor rather than the path means the type and size belong to the file
  // actually opened.
  if (fstat(file.fd, &info) != 0) return Fail("cannot be read: " + SystemReason());
  if (S_ISDIR(info.st_mode)) return Fail("is a folder, not a file");
  if (!S_ISREG(info.st_mode)) return Fail("is not a regular file");
  if (static_cast<uint64_t>(info.st_size) > options.limit) {
    return Fail(options.too_large.empty() ? "is too large" : options.too_large);
  }
  if (facts) *facts = FactsOf(info);
  // Sized from fstat, so a file that grows meanwhile is read only up to that size; one that
  // shrinks stops at read's 0 and the resize below trims the rest.
  std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t got = read(file.fd, bytes.data() + at, bytes.size() - at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail("cannot be read: " + SystemReason());
    if (got == 0) break;  // the file shrank meanwhile
    at += static_cast<size_t>(got);
  }
  bytes.resize(at);
  return bytes;
}

bool WriteWhole(int fd, const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const ssize_t put = write(fd, bytes, length);
    if (put < 0 && errno == EINTR) continue;
    // A write of 0 bytes is taken as failure instead of being retried forever.
    if (put <= 0) return false;
    bytes += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

Result<FileForReading> FileForReading::Open(const std::string& path) {
  FileForReading file;
  // Never blocks on opening (a named pipe would); reads of a regular file
  // are not changed by it.
  file.fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  // When fstat fails, `file` still owns the descriptor and its destructor closes it.
  if (file.fd_ < 0 || fstat(file.fd_, &info) != 0) return Fail("cannot be read: " + SystemReason());
  file.regular_ = S_ISREG(info.st_mode);
  file.size_ = static_cast<uint64_t>(info.st_size);
  return file;
}

// The source is left with -1, so only one object ever closes the descriptor.
FileForReading::FileForReading(FileForReading&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), regular_(other.regular_), size_(other.size_) {}

FileForReading& FileForReading::operator=(FileForReading&& other) noexcept {
  if (this != &other) {
    // The descriptor held until now is closed before the other's is taken, so it does not leak.
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    regular_ = other.regular_;
    size_ = other.size_;
  }
  return *this;
}

FileForReading::~FileForReading() {
  if (fd_ >= 0) close(fd_);
}

Result<void> FileForReading::ReadAt(uint64_t offset, uint8_t* out, size_t length) const {
  if (PreadAll(fd_, out, length, offset)) return {};
  if (errno == 0) return Fail("it ended early");
  return Fail("cannot be read: " + SystemReason());
}

Result<FileFacts> LookAtFile(const std::string& path) {
  struct stat info {};
  // lstat reports a link as itself, so a link fails the regular-file check instead of being
  // followed.
  if (lstat(path.c_str(), &info) != 0) return Fail("cannot be read: " + SystemReason());
  if (!S_ISREG(info.st_mode)) return Fail("is not a regular file");
  return FactsOf(info);
}

int64_t FileClockNowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool RemoveIfSameFile(const std::string& path, const FileFacts& facts) {
  struct stat now {};
  // Identity is the device and inode pair; a path now naming another file or a link is left alone.
  const bool same = lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
                    static_cast<uint64_t>(now.st_dev) == facts.device &&
                    static_cast<uint64_t>(now.st_ino) == facts.inode;
  return same && unlink(path.c_str()) == 0;
}

uint32_t ProcessOwner() {
  return static_cast<uint32_t>(geteuid());
}

uint32_t ProcessUmask() {
  // umask() can only read the mask by setting it, which would race with
  // other threads creating files; the kernel shows it here since Linux 4.7.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      // The scan starts past the six characters of "Umask:", and strtoul skips the tab and reads
      // octal: "Umask:\t0022" gives 022.
      return static_cast<uint32_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  // This default applies when the file cannot be opened or has no Umask line.
  return 022;
}

std::string TemporaryNameBeside(const std::string& target, const std::string& suffix) {
  // ".", at most this much of the name, ".XXXXXX" and the suffix stay far
  // below the 255 bytes a name may have.
  constexpr size_t kNameKept = 32;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // For "out/greeting.txt" with no suffix this gives "out/.greeting.txt.XXXXXX"; a 40-byte name
  // keeps its first 32 bytes.
  return folder + "." + name.substr(0, kNameKept) + ".XXXXXX" + suffix;
}

ReplacingFile::~ReplacingFile() {
  Discard();
}

void ReplacingFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // An empty temporary_ means nothing was created or Commit already renamed it, so the target is
  // never removed here.
  if (!temporary_.empty()) {
    ForgetOnFatalSignal(std::exchange(cleanup_, -1));
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}

Result<void> ReplacingFile::Create(const std::string& target) {
  Discard();
  const size_t slash = target.rfind('/');
  // An empty target or one ending in '/' is refused: "out/" names a folder.
  if (target.empty() || slash == target.size() - 1) return Fail("names a folder, not a file");
  target_ = target;
  std::string name = TemporaryNameBeside(target);
  // The handler learns the name before the file exists, so no signal can
  // leave it behind; the name is only known once mkostemp has filled it in,
  // so the signals wait meanwhile.
  sigset_t fatal, before;
  sigemptyset(&fatal);
  for (int signal_number : kOutsideSignals) sigaddset(&fatal, signal_number);
  // Pending signals are delivered when the old mask is restored below, after registration, so the
  // handler removes the new file.
  pthread_sigmask(SIG_BLOCK, &fatal, &before);
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  // errno is saved because the registration and pthread_sigmask calls may change it before the
  // message is built.
  const int error = errno;
  if (fd_ >= 0) {
    temporary_ = name;
    cleanup_ = RemoveFileOnFatalSignal(temporary_);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd_ < 0) {
    errno = error;
    // The message names the target's folder with its slash, "out/" for "out/x.bin", or "." for a
    // bare name.
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    return Fail("cannot create a file in " + folder + ": " + SystemReason());
  }
  return {};
}

Result<void> ReplacingFile::Write(const uint8_t* data, size_t length) {
  if (fd_ < 0) return Fail("writing failed: the file is not open");
  if (!WriteWhole(fd_, data, length)) return Fail("writing failed: " + SystemReason());
  return {};
}

Result<void> ReplacingFile::CopyFrom(const std::string& source, uint64_t length) {
  Fd from(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (from.fd < 0) return Fail("copying " + source + " failed: " + SystemReason());
  std::vector<uint8_t> buffer(1 << 16);
  uint64_t at = 0;
  while (at < length) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - at));
    // pread at offset `at` reads the source from its start regardless of its file position, in
    // chunks of at most 64 KiB.
    if (!PreadAll(from.fd, buffer.data(), chunk, at)) {
      // errno 0 means the source held fewer than `length` bytes.
      return Fail("copying " + source + " failed: " + (errno ? SystemReason() : source + " ended early"));
    }
    if (!WriteWhole(fd_, buffer.data(), chunk)) return Fail("writing failed: " + SystemReason());
    at += chunk;
  }
  return {};
}

Result<void> ReplacingFile::Commit(uint32_t mode) {
  if (fd_ < 0) return Fail("writing failed: the file is not open");
  // The data is synced before the rename so the name never points at unsynced content; the mode is
  // reduced by the umask, so 0666 with umask 022 gives 0644.
  if (fsync(fd_) != 0 || fchmod(fd_, static_cast<mode_t>(mode & ~ProcessUmask())) != 0) {
    return Fail("writing failed: " + SystemReason());
  }
  // fd_ is cleared before close so Discard never closes it again; if close fails, Discard still
  // unlinks the temporary.
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return Fail("writing failed: " + SystemReason());
  // On a failed rename temporary_ is kept, so the destructor unlinks it and the target stays as it
  // was.
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    return Fail("cannot replace it: " + SystemReason());
  }
  // After the rename the temporary name is gone; clearing it and ending the registration keeps
  // Discard and the handler away from the committed file.
  ForgetOnFatalSignal(std::exchange(cleanup_, -1));
  temporary_.clear();
  // Make the rename itself durable; a failure here leaves a complete file.
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) fsync(dir.fd);
  return {};
}

Result<void> ReplaceFileWith(const std::string& target, const std::string& text, uint32_t mode) {
  ReplacingFile file;
  Result<void> written = file.Create(target);
  // Each step runs only after the one before succeeded; on any failure the destructor removes the
  // temporary file.
  if (written) written = file.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (written) written = file.Commit(mode);
  return written;
}

SilencedStandardError::SilencedStandardError() {
  // Flushing first sends already buffered output to the real standard error, not /dev/null.
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Redirection happens only when the original was saved, so standard error is never left pointing
  // at /dev/null with no way back.
  if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  if (null >= 0) close(null);
}

SilencedStandardError::~SilencedStandardError() {
  // Output buffered while silenced is flushed to /dev/null before the saved descriptor is put
  // back.
  std::fflush(stderr);
  if (saved_ < 0) return;
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

}  // namespace gs
