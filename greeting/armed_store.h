// The armed folder, $XDG_DATA_HOME/greeting-show/armed (by default
// ~/.local/share/greeting-show/armed): for each armed greeting N the entry
// "N.armed" and, unless it is the standard show, "N.greeting", the greeting
// and every file it names as a payload (the packed format without a
// program in front). While a greeting plays its entry is "N.playing".
//
// Every file is written to a temporary name, synced and renamed, so an entry
// is whole or absent. Everything is opened relative to the folder and
// without following symbolic links: a link placed in the folder is never
// followed out of it. A damaged entry is reported and left alone.
#pragma once

#include <string>
#include <vector>

#include "greeting/armed_entry.h"
#include "greeting/payload_archive.h"

namespace gs {

// The folder for the current user's environment (XDG_DATA_HOME when it is
// an absolute path, else HOME's .local/share).
std::string ArmedFolderPath();

struct ArmedListing {
  std::vector<ArmedEntry> entries;    // in the order they play: by moment, then id
  std::vector<std::string> problems;  // one line per damaged entry
};

class ArmedStore {
 public:
  explicit ArmedStore(std::string folder = ArmedFolderPath());
  ~ArmedStore();
  ArmedStore(const ArmedStore&) = delete;
  ArmedStore& operator=(const ArmedStore&) = delete;

  // Opens the folder, making it (mode 0700) when `create`. True when it is
  // open; false when it is missing and not to be made (no problem: nothing
  // is armed); the reason when it cannot be made or opened.
  Result<bool> Open(bool create);
  const std::string& folder() const { return folder_; }
  int descriptor() const { return dir_; }

  ArmedListing List() const;

  // Stores a new entry and its greeting (nothing for the standard show);
  // the entry's id is chosen here and returned.
  Result<int> Add(ArmedEntry entry, const std::vector<PayloadEntry>& greeting);

  // Removes entry `id` and its greeting; false when there is no such entry.
  bool Remove(int id);
  // Removes every file the folder holds for armed greetings, damaged ones
  // included; returns how many entries there were.
  int RemoveAll();

  // Takes entry `id` for playing: it is renamed to N.playing, so no other
  // waiter plays it too. False when it is gone.
  bool Claim(int id);
  // After the show: removes N.playing and N.greeting.
  void Finish(int id);
  // Removes what a show that was cut short left (N.playing and its greeting).
  void RemoveLeftovers();

  // The payload of greeting `id`, or why it is missing or damaged.
  Result<Payload> ReadGreeting(int id) const;

  // Serialises waiters and commands that change the folder (flock on
  // ".lock"); unlocked when the guard goes away.
  class Lock {
   public:
    explicit Lock(const ArmedStore& store);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    int fd_ = -1;
  };

 private:
  // Fails with the reason kExists when `name` is there and not to be replaced.
  Result<void> WriteFile(const std::string& name, const std::vector<uint8_t>& bytes, bool replace);
  static constexpr const char* kExists = "exists";
  std::vector<int> Ids(const std::string& suffix) const;

  std::string folder_;
  int dir_ = -1;
};

}  // namespace gs
