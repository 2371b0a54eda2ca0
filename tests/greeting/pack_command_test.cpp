// --pack as the shipped program does it: its exit status says whose fault a
// failure was (2 the greeting's or the command line's, 1 writing the copy),
// any name the file system takes works as the output, and a signal half way
// leaves nothing behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/greeting/greeting_fixtures.h"
#include "tests/show/show_process.h"
#include "tests/support/child_process.h"

namespace gs {
namespace {

struct Packed {
  int status = -1;  // the exit status (128 + N for signal N), -1 on a time-out
  std::string output;
};

Packed Pack(const std::vector<std::string>& arguments) {
  test::ChildSpec spec;
  spec.argv = {test::ShippedPath(), "--pack"};
  spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
  Packed out;
  out.status = test::RunChild(spec, 60000, &out.output);
  return out;
}

// Entries of `folder` whose names start with a dot: the hidden temporary files.
std::vector<std::string> Hidden(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && name[0] == '.') names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

TEST(PackCommand, StatusSaysWhoseFaultItWasAndLongNamesWork) {
  test::TempFolder folder;
  folder.Write("cake.png", test::Png(8, 8));
  const std::string good = folder.Write("good.toml", std::string("centrepiece = \"cake.png\"\n"));
  const std::string bad = folder.Write("bad.toml", std::string("centrepiece = 7\n"));
  const std::string long_name = folder.Path(std::string(250, 'g'));
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string output;  // a piece of it
  } cases[] = {
      {"a greeting with a problem", {bad, "-o", folder.Path("out")}, 2, "centrepiece must be"},
      {"no -o", {good}, 2, "--pack needs -o FILE"},
      {"an option that clears the screen", {good, "-o", folder.Path("out"), "--\x1b[2J"}, 2,
       "unknown option '--\\x1B[2J'"},
      {"a folder that does not exist", {good, "-o", folder.Path("none/out")}, 1,
       "cannot create a file in"},
      {"a folder as the output", {good, "-o", folder.path() + "/"}, 1,
       "names a folder, not a file"},
      {"a name of 250 characters", {good, "-o", long_name}, 0, "wrote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Packed packed = Pack(c.arguments);
    EXPECT_EQ(packed.status, c.status) << packed.output;
    EXPECT_NE(packed.output.find(c.output), std::string::npos) << packed.output;
    EXPECT_EQ(Hidden(folder.path()), std::vector<std::string>{});
  }
  EXPECT_EQ(access(long_name.c_str(), X_OK), 0);
}

// A greeting carrying a 40 MB sound takes long enough to write that the
// signal arrives while the hidden file is there.
TEST(PackCommand, ASignalHalfWayRemovesTheHiddenFile) {
  test::TempFolder folder;
  test::Bytes wave = test::Wave16(8000, 1, 0.1);
  const uint32_t data_bytes = 40u << 20;
  test::SetLe32(wave, 4, 36 + data_bytes);
  test::SetLe32(wave, 40, data_bytes);
  wave.resize(44);
  const std::string sound = folder.Write("song.wav", wave);
  ASSERT_EQ(truncate(sound.c_str(), 44 + data_bytes), 0);
  const std::string greeting = folder.Write("g.toml", std::string("song = \"song.wav\"\n"));
  const std::string out_folder = folder.Path("out");
  folder.Write("out/keep", std::string("x"));
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    // A signal ignored here is ignored by the program too, which keeps it so.
    struct sigaction here {};
    sigaction(signal_number, nullptr, &here);
    if (here.sa_handler == SIG_IGN) continue;
    test::ChildSpec spec;
    spec.argv = {test::ShippedPath(), "--pack", greeting, "-o", out_folder + "/gift"};
    std::string error;
    pid_t pid = test::SpawnChild(spec, &error);
    ASSERT_GT(pid, 0) << error;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Hidden(out_folder).empty() && test::ChildAlive(pid) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_GT(pid, 0) << "the program ended before its hidden file was seen";
    ASSERT_FALSE(Hidden(out_folder).empty());
    kill(pid, signal_number);
    int status = 0;
    while (test::ChildAlive(pid, &status)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << test::DescribeExit(status);
    EXPECT_EQ(Hidden(out_folder), std::vector<std::string>{});
    EXPECT_NE(access((out_folder + "/gift").c_str(), F_OK), 0) << "no half-written copy";
  }
}

}  // namespace
}  // namespace gs
