// The Screenshot portal code against real desktops: the picture matches the
// compositor's own, the portal's file is removed (also when the portal
// answers after the time limit), a stopped, frozen or refusing portal fails
// within the time limit, and the consent check tells silent desktops from
// asking ones without opening anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/png_probe.h"
#include "tests/support/wayland_desktop.h"

namespace gs::test {
namespace {

// What the probe printed, key by key.
using Report = std::map<std::string, std::string>;

Report Parse(const std::string& output) {
  Report report;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return report;
}

double Ms(const Report& report, const std::string& key) {
  auto it = report.find(key);
  return it == report.end() ? -1 : atof(it->second.c_str());
}

// Runs the probe as the desktop's user (the session bus admits nobody else).
// With `linger_ms`, the probe then waits that long for a request that ran
// out of time to be answered after all.
Report Capture(const WaylandDesktop& desktop, const std::string& out, int timeout_ms,
               int* code = nullptr, int linger_ms = 0) {
  std::string output;
  int status = desktop.Run(
      {GS_PORTAL_PROBE_PATH, "capture", out, std::to_string(timeout_ms), std::to_string(linger_ms)},
      timeout_ms + linger_ms + 10000, &output);
  if (code) *code = status;
  Report report = Parse(output);
  report["output"] = output;
  return report;
}

Report Consent(const WaylandDesktop& desktop) {
  std::string output;
  desktop.Run({GS_PORTAL_PROBE_PATH, "consent", "3000"}, 15000, &output);
  Report report = Parse(output);
  report["output"] = output;
  return report;
}

// Fraction of pixels that differ by more than `tolerance` in any channel.
double Mismatch(const PngPixels& a, const PngPixels& b, int tolerance) {
  size_t bad = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      int ca = (a.pixels[i] >> shift) & 0xFF, cb = (b.pixels[i] >> shift) & 0xFF;
      if (std::abs(ca - cb) > tolerance) {
        ++bad;
        break;
      }
    }
  }
  return static_cast<double>(bad) / a.pixels.size();
}

class SwayPortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = WaylandDesktop::Missing(WaylandKind::kSway);
    ASSERT_TRUE(missing.empty()) << missing;
    WaylandOptions options;
    options.width = 1280;
    options.height = 720;
    // The portal starts on the first capture, so that one is a cold start.
    options.portal = false;
    desktop_ = std::make_unique<WaylandDesktop>(options);
    ASSERT_TRUE(desktop_->ok()) << desktop_->error();
    // A file from an earlier run would hide what this one leaves.
    for (const std::string& file : desktop_->ScreenshotFiles()) unlink(file.c_str());
  }
  std::string Path(const char* name) const { return desktop_->runtime_dir() + "/" + name; }
  std::unique_ptr<WaylandDesktop> desktop_;
};

TEST_F(SwayPortalTest, CaptureMatchesTheOutputAndRemovesItsFile) {
  std::string why;
  ASSERT_TRUE(desktop_->Screenshot(Path("grim.png"), &why)) << why;
  std::optional<PngPixels> reference = ReadPngFile(Path("grim.png"));
  ASSERT_TRUE(reference.has_value());

  for (const char* run : {"cold", "warm", "warm"}) {
    SCOPED_TRACE(run);
    int code = -1;
    Report report = Capture(*desktop_, Path("portal.png"), 3000, &code);
    ASSERT_EQ(code, 0) << report["output"];
    printf(
        "[ portal   ] sway %s: connected %.1f, call returned %.1f, response %.1f, total %.1f ms\n",
        run, Ms(report, "connected_ms"), Ms(report, "answered_ms"), Ms(report, "responded_ms"),
        Ms(report, "total_ms"));
    std::optional<PngPixels> picture = ReadPngFile(Path("portal.png"));
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, reference->width);
    ASSERT_EQ(picture->height, reference->height);
    EXPECT_LT(Mismatch(*picture, *reference, 8), 0.001);
    EXPECT_EQ(report["removed"], "1");
    struct stat st {};
    EXPECT_NE(stat(report["path"].c_str(), &st), 0) << report["path"] << " is still there";
    EXPECT_TRUE(desktop_->ScreenshotFiles().empty());
  }
}

TEST_F(SwayPortalTest, AStoppedOrFrozenPortalFailsWithinTheTimeLimit) {
  // Warm the portal up, so "frozen" freezes a running one.
  ASSERT_EQ(Capture(*desktop_, Path("warm.png"), 3000)["failure"], "none");

  ASSERT_TRUE(desktop_->FreezePortal(true));
  Report frozen = Capture(*desktop_, Path("frozen.png"), 1000);
  desktop_->FreezePortal(false);
  EXPECT_EQ(frozen["failure"], "timed out") << frozen["output"];
  EXPECT_LT(Ms(frozen, "total_ms"), 1000 + 200) << frozen["output"];

  std::string why;
  ASSERT_TRUE(desktop_->StopPortal(&why)) << why;
  Report stopped = Capture(*desktop_, Path("stopped.png"), 3000);
  EXPECT_EQ(stopped["failure"], "no portal") << stopped["output"];
  EXPECT_LT(Ms(stopped, "total_ms"), 3000 + 200) << stopped["output"];

  ASSERT_TRUE(desktop_->StartPortal(&why)) << why;
  Report again = Capture(*desktop_, Path("again.png"), 3000);
  EXPECT_EQ(again["failure"], "none") << again["output"];
  EXPECT_TRUE(desktop_->ScreenshotFiles().empty());
}

TEST_F(SwayPortalTest, APictureTakenAfterTheTimeLimitIsRemovedAllTheSame) {
  // A front end frozen past the time limit holds our call; thawed, it has
  // the picture taken and written out, and only its late answer says where.
  ASSERT_EQ(Capture(*desktop_, Path("warm.png"), 3000)["failure"], "none");
  ASSERT_TRUE(desktop_->FreezePortal(true));
  std::thread thaw([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    desktop_->FreezePortal(false);
  });
  int code = -1;
  Report late = Capture(*desktop_, Path("late.png"), 1000, &code, 15000);
  thaw.join();
  EXPECT_EQ(late["failure"], "timed out") << late["output"];
  EXPECT_EQ(late["late_withdrawn"], "0") << late["output"];
  ASSERT_FALSE(late["late_removed"].empty()) << late["output"];
  struct stat st {};
  EXPECT_NE(stat(late["late_removed"].c_str(), &st), 0) << late["late_removed"];
  EXPECT_TRUE(desktop_->ScreenshotFiles().empty());
}

TEST_F(SwayPortalTest, NoBusOrAFrozenBusFailsWithinTheTimeLimit) {
  // No bus address and no bus socket in the runtime directory.
  std::string output;
  ASSERT_EQ(
      desktop_->Run({"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=" + desktop_->home(),
                     GS_PORTAL_PROBE_PATH, "capture", Path("nobus.png"), "3000"},
                    10000, &output),
      1)
      << output;
  Report none = Parse(output);
  EXPECT_EQ(none["failure"], "no session bus") << output;

  // A bus that takes the connection but never answers: the handshake waits.
  ASSERT_TRUE(desktop_->FreezeSessionBus(true));
  Report frozen = Capture(*desktop_, Path("frozen.png"), 1000);
  Report consent = Consent(*desktop_);
  desktop_->FreezeSessionBus(false);
  EXPECT_EQ(frozen["failure"], "no session bus") << frozen["output"];
  EXPECT_LT(Ms(frozen, "total_ms"), 1000 + 200) << frozen["output"];
  EXPECT_EQ(consent["consent"], "unavailable") << consent["output"];
}

TEST_F(SwayPortalTest, AFileOfSomeoneElseIsLeftAlone) {
  // The wlroots backend always writes /tmp/out.png. When that name belongs to
  // another user, it cannot write there: the capture must fail cleanly and
  // the other user's file must stay as it was.
  const std::string foreign = "/tmp/out.png";
  if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  struct stat st {};
  ASSERT_NE(stat(foreign.c_str(), &st), 0) << foreign << " exists already";
  {
    std::ofstream out(foreign);
    out << "not a picture";
  }
  chmod(foreign.c_str(), 0644);
  Report report = Capture(*desktop_, Path("blocked.png"), 3000);
  std::ifstream in(foreign);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(foreign.c_str());
  EXPECT_EQ(report["failure"], "refused") << report["output"];
  EXPECT_EQ(report["removed"], "0");
  EXPECT_EQ(content, "not a picture");
}

TEST_F(SwayPortalTest, TheConsentCheckFindsTheBackendThatNeverAsks) {
  Report report = Consent(*desktop_);
  EXPECT_EQ(report["consent"], "silent") << report["output"];
  EXPECT_EQ(report["backend"], "org.freedesktop.impl.portal.desktop.wlr") << report["output"];
  EXPECT_EQ(report["version"], "1") << report["output"];
}

// GNOME asks the user unless the permission store says otherwise. The
// check must say so without calling the portal, and nothing may appear.
class GnomePortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = WaylandDesktop::Missing(WaylandKind::kGnomeShell);
    if (!missing.empty()) GTEST_SKIP() << missing;
    WaylandOptions options;
    options.kind = WaylandKind::kGnomeShell;
    options.width = 1280;
    options.height = 720;
    desktop_ = std::make_unique<WaylandDesktop>(options);
    ASSERT_TRUE(desktop_->ok()) << desktop_->error();
  }
  std::string Path(const char* name) const { return desktop_->runtime_dir() + "/" + name; }
  void Store(const char* permission) {
    std::string output;
    ASSERT_EQ(
        desktop_->Run(
            {"gdbus", "call", "--session", "--dest", "org.freedesktop.impl.portal.PermissionStore",
             "--object-path", "/org/freedesktop/impl/portal/PermissionStore", "--method",
             "org.freedesktop.impl.portal.PermissionStore.SetPermission", "screenshot", "true",
             "screenshot", "", std::string("['") + permission + "']"},
            10000, &output),
        0)
        << output;
  }
  // The screen, to see that nothing (a dialog) appeared.
  PngPixels Screen(const char* name) {
    std::string why;
    EXPECT_TRUE(desktop_->Screenshot(Path(name), &why)) << why;
    std::optional<PngPixels> picture = ReadPngFile(Path(name));
    return picture ? *picture : PngPixels{};
  }
  std::unique_ptr<WaylandDesktop> desktop_;
};

TEST_F(GnomePortalTest, WithNothingStoredTheCheckSaysItWouldAskAndShowsNothing) {
  PngPixels before = Screen("before.png");
  Report report = Consent(*desktop_);
  EXPECT_EQ(report["consent"], "would prompt") << report["output"];
  EXPECT_EQ(report["backend"], "org.freedesktop.impl.portal.desktop.gnome") << report["output"];
  EXPECT_EQ(report["version"], "2") << report["output"];
  // A dialog would take a while to slide in: look twice.
  for (const char* name : {"after.png", "later.png"}) {
    usleep(500000);
    PngPixels after = Screen(name);
    ASSERT_EQ(after.pixels.size(), before.pixels.size());
    EXPECT_LT(Mismatch(after, before, 8), 0.001) << name;
  }
  // The check is right, and the comparison above would see a dialog: the
  // call itself puts one up and gets no answer while it waits.
  Report shot = Capture(*desktop_, Path("asked.png"), 1500);
  EXPECT_EQ(shot["failure"], "timed out") << shot["output"];
  PngPixels asked = Screen("asked-screen.png");
  ASSERT_EQ(asked.pixels.size(), before.pixels.size());
  double changed = Mismatch(asked, before, 8);
  printf("[ portal   ] gnome, nothing stored: %.1f%% of the screen changed after the call\n",
         100 * changed);
  EXPECT_GT(changed, 0.01);
}

TEST_F(GnomePortalTest, AStoredAnswerDecidesWithoutAsking) {
  struct Case {
    const char* stored;
    const char* consent;
    const char* failure;
  };
  const Case cases[] = {{"yes", "silent", "none"}, {"no", "refused", "refused"}};
  PngPixels before = Screen("before.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Store(c.stored);
    Report consent = Consent(*desktop_);
    EXPECT_EQ(consent["consent"], c.consent) << consent["output"];
    for (const char* run : {"first", "second"}) {
      Report shot = Capture(*desktop_, Path("gnome.png"), 3000);
      EXPECT_EQ(shot["failure"], c.failure) << shot["output"];
      printf("[ portal   ] gnome, stored %s, %s: response %.1f, total %.1f ms\n", c.stored, run,
             Ms(shot, "responded_ms"), Ms(shot, "total_ms"));
      if (shot["failure"] != "none") continue;
      std::optional<PngPixels> picture = ReadPngFile(Path("gnome.png"));
      ASSERT_TRUE(picture.has_value());
      EXPECT_EQ(picture->width, before.width);
      EXPECT_EQ(picture->height, before.height);
      EXPECT_LT(Mismatch(*picture, before, 8), 0.01);
      EXPECT_EQ(shot["removed"], "1");
      EXPECT_TRUE(desktop_->ScreenshotFiles().empty());
    }
  }
  PngPixels after = Screen("after.png");
  EXPECT_LT(Mismatch(after, before, 8), 0.001) << "something appeared on the screen";
}

}  // namespace
}  // namespace gs::test
