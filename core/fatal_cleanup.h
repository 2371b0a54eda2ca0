// What must not outlive the process when a signal ends it (Ctrl-C, a kill,
// a closed terminal, a crash) or when it has to end at once: half-written
// files, a private folder, a child writing them. A few paths and one child,
// dealt with by a handler that makes only system calls, after which the
// signal does what it did before (a sanitizer's report on a crash, most
// often simply the end). A signal the process ignores (nohup's SIGHUP)
// stays ignored.
#pragma once

#include <string>

namespace gs {

// How many paths may be registered at the same time.
constexpr int kFatalCleanupPaths = 8;

// Registers `path` to be removed: a file by unlink, a folder by rmdir
// (folders after files, so a folder's registered files go first). Returns
// the registration, or -1 when the name is too long or every place is
// taken. The handlers are installed by the first call.
int RemoveFileOnFatalSignal(const std::string& path);
int RemoveFolderOnFatalSignal(const std::string& path);
// Ends a registration (-1 is ignored): the path is left alone from now on.
void ForgetOnFatalSignal(int registration);

// The child killed (SIGKILL) before any path is removed, so that nothing
// writes to a file once it is gone; 0 for none.
void KillOnFatalSignal(int pid);

// Does it all now, with system calls only: for an end that is not a signal
// (a lost display connection). Each path and the child are dealt with once.
void CleanUpForFatalEndNow();

}  // namespace gs
