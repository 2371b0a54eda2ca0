/*
 * Command handlers for arming, listing and disarming greetings that play at a set wall time. Each
 * handler returns a process exit code: 0 on success, 1 when the store or the autostart entry
 * fails, and 2 for bad input or an unknown ID. Arming checks the time and the greeting first, then
 * adds the entry and installs the autostart entry under the store's lock.
 */
#include "show/armed_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "greeting/armed_store.h"
#include "greeting/load.h"
#include "show/armed_waiter.h"
#include "show/autostart_entry.h"
#include "show/carried_greeting.h"

namespace gs {
namespace {

void Say(const std::string& line) {
  std::fprintf(stderr, "greeting-show: %s\n", line.c_str());
}

// Prints each problem on its own line and yields exit code 2.
int Problems(const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
  return 2;
}

// What keeping the greeting at `path` takes: a packed greeting's carried
// data (never the program in front of it), or a greeting file with every
// file it names. Problems as --check reports them.
std::vector<std::string> GreetingToKeep(const std::string& path,
                                        std::vector<PayloadEntry>* kept) {
  struct stat info {};
  // Only a readable regular file is tried as a packed greeting. Any status other than damaged or
  // ok falls through to loading it as a greeting file.
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0) {
    PayloadReading packed = ReadPayloadFromFile(path);
    if (packed.status == PayloadStatus::kDamaged)
      return {path + ": the packed greeting is damaged (" + packed.problem + "); pack it again"};
    if (packed.status == PayloadStatus::kOk) {
      GreetingLoad load = LoadGreetingFromPayload(packed.payload, path + " (packed greeting)");
      if (!load.problems.empty()) return std::move(load.problems);
      *kept = std::move(packed.payload.entries);
      return {};
    }
  }
  GreetingLoad load = LoadGreetingFile(path, true);
  if (!load.problems.empty()) return std::move(load.problems);
  *kept = std::move(load.carried);
  return {};
}

std::string What(const ArmedEntry& entry) {
  return entry.standard ? "the standard show" : QuotedName(entry.from);
}

// When the entry plays, and until when a login may still play it.
std::string WhenItPlays(const ArmedEntry& entry) {
  const time_t moment = MomentOf(entry.at);
  // The login window ends within_days whole days after the moment: 3 days adds 259200 seconds.
  return MomentForPeople(moment) + ", or at the first login after it until " +
         MomentForPeople(moment + static_cast<time_t>(entry.within_days) * 86400);
}

}  // namespace

int ArmGreeting(const CommandLine& line) {
  const WallTimeReading when = ReadWallTime(line.on);
  if (!when.time) {
    Say("--on " + QuotedName(line.on) + " " + when.problem + "; it takes " + kWallTimeForms);
    return 2;
  }
  ArmedEntry entry;
  entry.at = *when.time;
  // A within_days of zero or less takes the default.
  entry.within_days = line.within_days > 0 ? line.within_days : kDefaultArmedDays;
  entry.standard = line.greeting == "standard";
  entry.from = line.greeting;
  const time_t moment = MomentOf(entry.at);
  // Refuses any moment not strictly after the current time.
  if (moment <= std::time(nullptr)) {
    Say(WallTimeText(entry.at) + " (" + MomentForPeople(moment) + "): that moment has passed");
    return 2;
  }
  std::vector<PayloadEntry> kept;
  // The standard show carries no data, so kept stays empty for it.
  if (!entry.standard) {
    std::vector<std::string> problems = GreetingToKeep(line.greeting, &kept);
    if (!problems.empty()) return Problems(problems);
  }
  ArmedStore store;
  if (const Result<bool> opened = store.Open(true); !opened) {
    Say(opened.reason());
    return 1;
  }
  {
    // The lock covers both the add and the install, so a failed install can remove the just-added
    // entry. entry.id is set only when both succeed.
    ArmedStore::Lock lock(store);
    const Result<int> id = store.Add(entry, kept);
    if (!id) {
      Say("cannot arm it: " + id.reason());
      return 1;
    }
    if (const Result<void> installed = InstallAutostartEntry(OwnPath()); !installed) {
      store.Remove(*id);
      Say("cannot arm it: " + installed.reason());
      return 1;
    }
    entry.id = *id;
  }
  if (when.leap_day_moved)
    Say(std::to_string(entry.at.year) + " has no 29 February: it plays on 28 February");
  std::printf("greeting-show: armed %d, %s: it plays on %s\n", entry.id, What(entry).c_str(),
              WhenItPlays(entry).c_str());
  // Flushed before any waiter starts, so the confirmation is out first.
  std::fflush(stdout);
  // With a non-empty DISPLAY the waiter starts now; otherwise the autostart entry wakes it at the
  // next login.
  if (const char* display = std::getenv("DISPLAY"); display && *display) {
    StartWaiter(OwnPath());
  } else {
    Say("armed outside a desktop session: it wakes at your next login");
  }
  return 0;
}

int ListArmed() {
  ArmedStore store;
  switch (OpenArmedFolder(store)) {
    case ArmedFolderState::kFailed:
      return 1;
    case ArmedFolderState::kNothingArmed:
      std::printf("greeting-show: nothing is armed\n");
      return 0;
    case ArmedFolderState::kOpen:
      break;
  }
  const ArmedListing listing = store.List();
  for (const std::string& line : listing.problems) Say(line);
  // Problems are reported first, so an unreadable store can still end in "nothing is armed".
  if (listing.entries.empty()) std::printf("greeting-show: nothing is armed\n");
  for (const ArmedEntry& entry : listing.entries)
    std::printf("%d  %s  %s: %s\n", entry.id, WallTimeText(entry.at).c_str(),
                What(entry).c_str(), WhenItPlays(entry).c_str());
  return 0;
}

int Disarm(const std::string& which) {
  const bool all = which == "all";
  // At most nine digits keeps the ID below 1,000,000,000, so atoi cannot overflow an int.
  if (!all && (which.empty() || which.size() > 9 ||
               which.find_first_not_of("0123456789") != std::string::npos)) {
    Say("--disarm takes an ID that --armed lists, or 'all'; not " + QuotedName(which));
    return 2;
  }
  ArmedStore store;
  switch (OpenArmedFolder(store)) {
    case ArmedFolderState::kFailed:
      return 1;
    case ArmedFolderState::kNothingArmed:
      // "all" with nothing armed still removes the autostart entry and succeeds. A single ID that
      // is not armed fails with 2.
      if (all) RemoveAutostartEntry();
      if (all) std::printf("greeting-show: nothing was armed\n");
      if (!all) Say("nothing is armed with ID " + which);
      return all ? 0 : 2;
    case ArmedFolderState::kOpen:
      break;
  }
  ArmedStore::Lock lock(store);
  if (all) {
    const int removed = store.RemoveAll();
    RemoveAutostartEntry();
    std::printf("greeting-show: disarmed %d\n", removed);
    return 0;
  }
  if (!store.Remove(std::atoi(which.c_str()))) {
    Say("nothing is armed with ID " + which + " (--armed lists them)");
    return 2;
  }
  // Once the last entry is gone, the autostart entry is removed too.
  if (store.List().entries.empty()) RemoveAutostartEntry();
  std::printf("greeting-show: disarmed %s\n", which.c_str());
  return 0;
}

}  // namespace gs
