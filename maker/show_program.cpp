/*
 * Finds the greeting-show program and moves finished output files into place. ShowProgramPath
 * looks first beside the running executable, found through the /proc/self/exe link, then in each
 * PATH folder in order. PlaceFinishedFile renames when it can and copies only when the rename
 * fails with EXDEV.
 */
#include "maker/show_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "core/file.h"

namespace gs {

std::string ShowProgramPath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::string beside = (self.parent_path() / "greeting-show").string();
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/local/games:/usr/games:/usr/local/bin:/usr/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH entry is skipped rather than read as the current folder.
    if (folder.empty()) continue;
    const std::string candidate = folder + "/greeting-show";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

Result<void> PlaceFinishedFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return {};
  // Any failure other than a cross-device rename is final, and the unplaced file is deleted.
  if (errno != EXDEV) {
    const Failure failure = Fail("cannot write " + to + ": " + std::strerror(errno));
    unlink(from.c_str());
    return failure;
  }
  // Another file system: copied whole beside `to`, then renamed over it.
  Result<FileFacts> facts = LookAtFile(from);
  ReplacingFile moved;
  Result<void> placed = facts ? moved.Create(to) : Result<void>(facts.failure());
  if (placed) placed = moved.CopyFrom(from, facts->size);
  // Keeps the permission bits, setuid, setgid and sticky included, and drops the file-type bits.
  if (placed) placed = moved.Commit(facts->mode & 07777);
  unlink(from.c_str());
  if (!placed) return Fail(to + ": " + placed.reason());
  return {};
}

}  // namespace gs
