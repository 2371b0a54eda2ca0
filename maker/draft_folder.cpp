/*
 * Keeps a temporary folder that mirrors how a draft will be saved: the greeting file beside copies
 * of the files it names. Stage copies each source once, under a name made unique by UnclashedName,
 * and copies it again only when the source's size or modification time changes. Write holds the
 * mutex while WriteDraftText calls Stage for every path, so staged_ and taken_ are changed by one
 * thread at a time. CopyFileWhole writes through a temporary file and publishes it with link().
 */
#include "maker/draft_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/file.h"

namespace gs {
namespace {

// Names the folder keeps for itself.
const char* const kReserved[] = {"draft.toml", "show.toml", "sound.toml", "out"};

std::string TempFolderBase() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp && *tmp) ? tmp : "/tmp";
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// A hidden temporary file beside `path`; its name comes back in `temp`.
int OpenTempBeside(const std::string& path, std::string* temp) {
  std::string name = TemporaryNameBeside(path);
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) *temp = name;
  return fd;
}

}  // namespace

// Numbers from 2 upward until a name is free. For example, "card.png" gives "card-2.png", then
// "card-3.png". An empty stem numbers the whole name instead.
std::string UnclashedName(const std::string& wanted, const std::set<std::string>& taken) {
  if (!taken.count(wanted)) return wanted;
  const std::filesystem::path p(wanted);
  std::string stem = p.stem().string(), extension = p.extension().string();
  if (stem.empty()) stem = wanted, extension.clear();
  for (int n = 2;; ++n) {
    std::string name = stem + "-" + std::to_string(n) + extension;
    if (!taken.count(name)) return name;
  }
}

Result<void> CopyFileWhole(const std::string& from, const std::string& to, long long limit) {
  // O_NONBLOCK keeps open() from waiting on a named pipe; the fstat check then refuses anything
  // that is not a regular file.
  const int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return Fail(Errno("cannot read " + from));
  struct stat info {};
  if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(in);
    return Fail(from + " is not a regular file");
  }
  std::string temp;
  const int out = OpenTempBeside(to, &temp);
  if (out < 0) {
    close(in);
    return Fail(Errno("cannot write beside " + to));
  }
  bool ok = true;
  if (info.st_size > limit) {
    // Over the limit, the copy is only sized, not filled, so the loader sees the true size without
    // the bytes being copied.
    ok = ftruncate(out, info.st_size) == 0;
  } else {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t got = read(in, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) ok = false;
      if (got <= 0) break;
      if (!WriteWhole(out, buffer.data(), static_cast<size_t>(got))) {
        ok = false;
        break;
      }
    }
  }
  Result<void> copied;
  if (!ok) copied = Fail(Errno("cannot copy " + from));
  // The data is flushed before the file is linked under its final name.
  if (ok && fsync(out) != 0) copied = Fail(Errno("cannot write " + to));
  close(in);
  close(out);
  // link() never replaces a file that appeared meanwhile.
  if (copied && link(temp.c_str(), to.c_str()) != 0) copied = Fail(Errno("cannot write " + to));
  // The temporary name is always removed: after a successful link the data stays under `to`, and
  // after a failure nothing is left.
  unlink(temp.c_str());
  return copied;
}

DraftFolder::DraftFolder() {
  std::string name = TempFolderBase() + "/greeting-maker-XXXXXX";
  // If mkdtemp fails, path_ stays empty and ok() reports false.
  if (mkdtemp(name.data())) path_ = name;
  for (const char* reserved : kReserved) taken_.insert(reserved);
}

DraftFolder::~DraftFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string DraftFolder::Stage(const std::string& source) {
  struct stat info {};
  const bool exists = stat(source.c_str(), &info) == 0;
  // A missing source is recorded with size and time -1, so it keeps the same name and is copied
  // once it appears.
  const long long size = exists ? info.st_size : -1, modified = exists ? info.st_mtime : -1;
  auto found = staged_.find(source);
  if (found != staged_.end() && found->second.size == size && found->second.modified == modified)
    return found->second.name;
  std::string name;
  // A changed source keeps its earlier name, so the greeting text still refers to it. The old copy
  // is removed first so the new one can be linked.
  if (found != staged_.end()) {
    name = found->second.name;
    unlink((path_ + "/" + name).c_str());
  } else {
    std::string wanted = std::filesystem::path(source).filename().string();
    if (wanted.empty()) wanted = "file";
    name = UnclashedName(wanted, taken_);
    taken_.insert(name);
  }
  // A file that cannot be copied stays missing here: the checks then say so
  // under its name. Larger than any greeting may carry: only its size.
  if (exists) (void)CopyFileWhole(source, path_ + "/" + name, (256LL << 20));
  staged_[source] = {name, size, modified};
  return name;
}

std::string DraftFolder::Write(const GreetingDraft& draft, const std::string& file_name,
                               DraftText* text) {
  // Held across all the Stage calls and the file write, so drafts checked from different threads
  // cannot interleave.
  std::lock_guard<std::mutex> lock(mutex_);
  *text = WriteDraftText(draft, [this](const std::string& path) { return Stage(path); });
  const std::string path = path_ + "/" + file_name;
  // A draft that cannot be written is not there: the checks then say so.
  (void)ReplaceFileWith(path, text->text, 0644);
  return path;
}

}  // namespace gs
