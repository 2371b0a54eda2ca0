/*
 * Works out where the login entry lives, writes it with a quoted Exec line, and deletes it.
 * ConfigHome picks the configuration folder, and both AutostartEntryPath and InstallAutostartEntry
 * build on it, so installing and removing name the same file while the environment is unchanged.
 * InstallAutostartEntry checks the program path, makes each missing folder on the way down, then
 * hands the whole text to ReplaceFileWith.
 */
#include "show/autostart_entry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/quoted.h"

namespace gs {
namespace {

constexpr char kEntryName[] = "greeting-show-armed.desktop";

std::string ConfigHome() {
  // Only an absolute XDG_CONFIG_HOME is taken; an empty or relative one falls through to the home
  // folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  // HOME counts only when absolute, else the password database's home folder; if both fail,
  // home_dir stays empty and the result is "/.config".
  std::string home_dir = home && home[0] == '/' ? home : "";
  if (home_dir.empty()) {
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) home_dir = user->pw_dir;
  }
  return home_dir + "/.config";
}

}  // namespace

std::string AutostartEntryPath() {
  return ConfigHome() + "/autostart/" + kEntryName;
}

std::string AutostartExecLine(const std::string& program) {
  // An argument in double quotes escapes ", `, $ and \ with a backslash;
  // the key's value then escapes each backslash once more, and % is doubled.
  std::string quoted = "\"";
  for (char c : program) {
    // A quote, backtick, dollar or backslash gets two backslashes before it: one for the
    // argument's quoting, doubled by the key's escaping, so a"b becomes "a\\"b".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    // A percent sign is doubled, because a single % starts a field code in an Exec line.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\" --wake";
}

Result<void> InstallAutostartEntry(const std::string& program) {
  if (program.empty() || program[0] != '/' ||
      program.find_first_of("\n\r\t") != std::string::npos)
    return Fail("the program's path cannot be written into a login entry");
  const std::string folder = ConfigHome() + "/autostart";
  // Tries each prefix in turn, skipping the root: for /home/u/.config/autostart it makes /home,
  // /home/u, /home/u/.config, then the whole path (substr with npos), and stops after that last
  // one. EEXIST counts as success.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    if (mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
      return Fail("cannot make " + Quoted(folder.substr(0, slash)) + ": " + std::strerror(errno));
    if (slash == std::string::npos) break;
  }
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Greeting Show: armed greetings\n"
      "Comment=Plays the greetings armed for a date when their moment comes\n"
      "Exec=" + AutostartExecLine(program) + "\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "X-GNOME-Autostart-enabled=true\n";
  const std::string path = folder + "/" + kEntryName;
  const Result<void> written = ReplaceFileWith(path, text, 0644);
  if (!written) return Fail(Quoted(path) + ": " + written.reason());
  return {};
}

void RemoveAutostartEntry() {
  // The result of unlink is ignored, so removing an entry that is not there is no error.
  unlink(AutostartEntryPath().c_str());
}

}  // namespace gs
