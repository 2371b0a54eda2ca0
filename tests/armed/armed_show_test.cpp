// Armed greetings waking on a private desktop session, the shipped program
// doing all of it: in a running session the show starts at its moment; a
// moment that passed while logged out plays at the next login; one too many
// days late is dropped without a show; two for the same moment play one
// after the other. Afterwards nothing is left: no entry, no login entry, no
// process. The clock is moved with libfaketime instead of waiting; the shows
// are ended early (SIGTERM) once they are seen to cover the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "tests/armed/armed_test_support.h"
#include "tests/show/shared_desktop.h"
#include "tests/show/show_process.h"

namespace gs::test {
namespace {

class ArmedShow : public SharedDesktopSuite {
 protected:
  // A greeting file naming a picture, in a folder of its own.
  static std::string WriteGreeting(const TempFolder& folder) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 64 * 64; ++i) rgba.insert(rgba.end(), {200, 30, 160, 255});
    folder.Write("greeting/centre.png", EncodePng(64, 64, rgba));
    return folder.Write("greeting/for-sam.toml",
                        std::string("message = \"Happy birthday, Sam!\"\n"
                                    "centrepiece = \"centre.png\"\n"));
  }

  // Waits for a show of `user` that covers the screen; its pid, or -1.
  static pid_t WaitForShow(const PrivateUser& user, int timeout_ms) {
    pid_t show = -1;
    WaitUntil(
        [&] {
          const auto running = user.Running();
          if (running.shows.size() == 1 && FindShowWindow() != 0) show = running.shows[0];
          return show > 0;
        },
        timeout_ms);
    return show;
  }

  // Takes a screenshot once the show has drawn for a few seconds.
  static void Look(const std::string& name) {
    std::this_thread::sleep_for(std::chrono::seconds(4));
    int x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(ShowWindowRect(&x, &y, &w, &h));
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    EXPECT_TRUE(desktop_->Screenshot(ArtifactPath(name)));
  }

  static void EndShow(const PrivateUser& user, pid_t show) {
    kill(show, SIGTERM);
    EXPECT_TRUE(WaitUntil(
        [&] {
          const auto shows = user.Running().shows;
          return std::find(shows.begin(), shows.end(), show) == shows.end();
        },
        10'000));
  }

  // Nothing is left of the user's armed greetings once the waiter has gone.
  static void ExpectNothingLeft(const PrivateUser& user) {
    EXPECT_TRUE(WaitUntil([&] { return user.Running().waiters.empty(); }, 15'000))
        << "the waiter is still running";
    EXPECT_TRUE(user.Running().shows.empty());
    EXPECT_EQ(user.ArmedFiles(), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(user.AutostartEntry()));
    std::string listing;
    EXPECT_EQ(user.Program("2027-06-01 12:00:00", false, {"--armed"}, &listing), 0);
    EXPECT_NE(listing.find("nothing is armed"), std::string::npos) << listing;
  }
};

TEST_F(ArmedShow, PlaysAtItsMomentInARunningSession) {
  PrivateUser user;
  const std::string greeting = WriteGreeting(user.home());
  std::string said;
  // Taken before the program takes its own, so never later than the program's clock.
  const long long offset = ClockOffset("2026-12-25 08:59:52");
  // Armed in the session a little before nine for nine: the waiter --arm
  // starts waits for the moment on the same moved clock.
  ASSERT_EQ(user.Program("2026-12-25 08:59:52", true,
                         {"--arm", greeting, "--on", "2026-12-25T09:00"}, &said),
            0)
      << said;
  EXPECT_NE(said.find("Friday 25 December 2026 at 09:00 CET"), std::string::npos) << said;
  // The original and everything it names may go: a copy was kept.
  std::filesystem::remove_all(user.home().Path("greeting"));
  ASSERT_TRUE(WaitUntil([&] { return user.Running().waiters.size() == 1; }, 5'000));

  const pid_t show = WaitForShow(user, 30'000);
  ASSERT_GT(show, 0) << "no show started";
  const long long started = static_cast<long long>(time(nullptr)) + offset;
  EXPECT_GE(started, WallSeconds("2026-12-25 09:00:00")) << "the show started early";
  EXPECT_LE(started, WallSeconds("2026-12-25 09:00:10")) << "the show started late";
  Look("armed_running_session.png");
  EndShow(user, show);
  ExpectNothingLeft(user);
}

// The clock set forward past the moment by hand (here: in the file the
// preloaded clock reads, which no kernel timer sees) is noticed within a
// minute, as a change of time zone would be.
TEST_F(ArmedShow, AClockSetForwardByHandIsNoticedWithinAMinute) {
  PrivateUser user;
  const std::string clock = user.home().Write("clock", std::string("@2026-12-25 08:00:00\n"));
  std::string said;
  ASSERT_EQ(user.ProgramOnClockFile(clock, true, {"--arm", "standard", "--on", "2026-12-25T09:00"},
                                    &said),
            0)
      << said;
  EXPECT_NE(said.find("at 09:00 CET"), std::string::npos) << said;
  ASSERT_TRUE(WaitUntil([&] { return user.Running().waiters.size() == 1; }, 5'000));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(user.Running().shows.empty()) << "played an hour early";
  user.home().Write("clock", std::string("@2026-12-25 09:00:30\n"));
  const auto set = std::chrono::steady_clock::now();
  const pid_t show = WaitForShow(user, 75'000);
  ASSERT_GT(show, 0) << "the clock set forward went unnoticed";
  // A minute at most, and the few seconds the show takes to cover the screen.
  EXPECT_LE(std::chrono::steady_clock::now() - set, std::chrono::seconds(70));
  EndShow(user, show);
  ExpectNothingLeft(user);
}

TEST_F(ArmedShow, AMomentThatPassedLoggedOutPlaysAtTheNextLogin) {
  PrivateUser user;
  std::string said;
  ASSERT_EQ(user.Program("2026-12-20 12:00:00", false,
                         {"--arm", WriteGreeting(user.home()), "--on", "2026-12-25T09:00"}, &said),
            0)
      << said;
  // Logged out: nothing waits, the login entry does the waking.
  EXPECT_TRUE(user.Running().waiters.empty());
  ASSERT_TRUE(std::filesystem::exists(user.AutostartEntry()));
  EXPECT_NE(ReadAll(user.AutostartEntry()).size(), 0u);

  ASSERT_EQ(user.LogIn("2026-12-26 10:00:00"), 0);
  const pid_t show = WaitForShow(user, 30'000);
  ASSERT_GT(show, 0) << "no show at login";
  Look("armed_next_login.png");
  EndShow(user, show);
  ExpectNothingLeft(user);
}

TEST_F(ArmedShow, TooManyDaysLateItIsDroppedWithoutAShow) {
  PrivateUser user;
  ASSERT_EQ(user.Program("2026-12-20 12:00:00", false,
                         {"--arm", "standard", "--on", "2026-12-25T09:00"}),
            0);
  ASSERT_EQ(user.Program("2026-12-20 12:00:00", false,
                         {"--arm", "standard", "--on", "2026-12-24T09:00", "--within", "2"}),
            0);
  // Eight days late for the first (seven allowed), nine for the second.
  ASSERT_EQ(user.LogIn("2027-01-02 10:00:00"), 0);
  bool shown = false;
  WaitUntil(
      [&] {
        shown = shown || FindShowWindow() != 0 || !user.Running().shows.empty();
        return shown || (user.ArmedFiles().empty() && user.Running().waiters.empty());
      },
      15'000);
  EXPECT_FALSE(shown);
  ExpectNothingLeft(user);
}

TEST_F(ArmedShow, TwoForTheSameMomentPlayOneAfterTheOther) {
  PrivateUser user;
  std::string said;
  ASSERT_EQ(user.Program("2026-12-20 12:00:00", false,
                         {"--arm", WriteGreeting(user.home()), "--on", "2026-12-25T09:00"}, &said),
            0)
      << said;
  ASSERT_EQ(user.Program("2026-12-20 12:00:00", false,
                         {"--arm", "standard", "--on", "2026-12-25 09:00"}, &said),
            0)
      << said;
  ASSERT_EQ(user.LogIn("2026-12-25 18:30:00"), 0);
  const pid_t first = WaitForShow(user, 30'000);
  ASSERT_GT(first, 0);
  // Only one plays at a time: the second waits for the first to end.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(user.Running().shows, std::vector<pid_t>{first});
  EXPECT_EQ(user.ArmedFiles(), (std::vector<std::string>{"1.greeting", "1.playing", "2.armed"}));
  Look("armed_first_of_two.png");
  // The commands are not kept waiting while a show plays.
  std::string refused;
  EXPECT_EQ(user.Program("2026-12-25 18:31:00", false, {"--disarm", "7"}, &refused), 2) << refused;
  EndShow(user, first);
  const pid_t second = WaitForShow(user, 30'000);
  ASSERT_GT(second, 0) << "the second greeting did not play";
  EXPECT_NE(second, first);
  EXPECT_EQ(user.ArmedFiles(), std::vector<std::string>{"2.playing"});
  EndShow(user, second);
  ExpectNothingLeft(user);
}

TEST_F(ArmedShow, ASessionThatEndsLeavesTheRestForTheNextLogin) {
  PrivateUser user;
  for (const char* what : {"standard", "standard"})
    ASSERT_EQ(user.Program("2026-12-20 12:00:00", false, {"--arm", what, "--on", "2026-12-25"}),
              0);
  {
    DesktopOptions options;
    options.sound_server = false;
    VirtualDesktop short_session(options);
    ASSERT_TRUE(short_session.ok()) << short_session.error();
    ASSERT_EQ(user.LogIn("2026-12-25 10:00:00"), 0);
    ASSERT_GT(WaitForShow(user, 30'000), 0);
    short_session.KillXServer();  // logged out in the middle of the first show
    EXPECT_TRUE(WaitUntil([&] { return user.Running().waiters.empty(); }, 15'000));
  }
  // The first one played (it started); the second waits, and so does the login entry.
  EXPECT_EQ(user.ArmedFiles(), std::vector<std::string>{"2.armed"});
  EXPECT_TRUE(std::filesystem::exists(user.AutostartEntry()));
  ASSERT_EQ(user.LogIn("2026-12-25 19:00:00"), 0);
  const pid_t show = WaitForShow(user, 30'000);
  ASSERT_GT(show, 0) << "the second greeting did not play at the next login";
  EndShow(user, show);
  ExpectNothingLeft(user);
}

}  // namespace
}  // namespace gs::test
