// A greeting-show process the maker runs (recording, packing, the show):
// its progress, its output, its end, and cancelling it. The child's standard
// error is a terminal of its own, so it reports its progress as it would to
// a person; the job reads the percentages from it.
#pragma once

#include <glibmm.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "core/result.h"

namespace gs {

class ChildJob {
 public:
  // fraction is 0..1, or negative when the child has said nothing yet.
  using Progress = std::function<void(double fraction)>;
  // exit_status is the child's exit status, or -1 when a signal ended it.
  using Done = std::function<void(int exit_status, const std::string& output)>;

  ChildJob() = default;
  ~ChildJob();  // a running child is stopped
  ChildJob(const ChildJob&) = delete;
  ChildJob& operator=(const ChildJob&) = delete;

  // Starts `argv` (argv[0] a path), in `folder` when one is given, or says
  // why it cannot.
  Result<void> Start(const std::vector<std::string>& argv, Progress progress, Done done,
                     const std::string& folder = {});
  bool running() const { return pid_ > 0; }
  // Asks the child to stop (SIGTERM); Done still comes when it has.
  void Cancel();

  // The last "NN%" in a piece of terminal output, as 0..1, or -1 for none.
  static double LastPercent(const std::string& text);

 private:
  bool OnOutput(Glib::IOCondition condition);
  void OnExit(GPid pid, int status);

  pid_t pid_ = -1;
  int terminal_ = -1;
  std::string output_;
  Progress progress_;
  Done done_;
  sigc::connection output_watch_, exit_watch_;
};

}  // namespace gs
