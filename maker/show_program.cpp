#include "maker/show_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "maker/draft_folder.h"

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
    if (folder.empty()) continue;
    const std::string candidate = folder + "/greeting-show";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string PlaceFinishedFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return {};
  if (errno != EXDEV) return "cannot write " + to + ": " + std::strerror(errno);
  struct stat info {};
  stat(from.c_str(), &info);
  std::filesystem::path target(to);
  const std::string hidden =
      (target.parent_path() / ("." + target.filename().string() + ".moving")).string();
  unlink(hidden.c_str());
  std::string problem = CopyFileWhole(from, hidden, 1LL << 40);
  if (problem.empty()) {
    chmod(hidden.c_str(), info.st_mode & 07777);
    if (rename(hidden.c_str(), to.c_str()) != 0)
      problem = "cannot write " + to + ": " + std::strerror(errno);
  }
  unlink(hidden.c_str());
  unlink(from.c_str());
  return problem;
}

}  // namespace gs
