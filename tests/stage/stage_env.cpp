/*
 * Builds one private desktop per test process from command-line options and starts the framework
 * on it, with delays at a tenth of real time. main must fill g_options before RUN_ALL_TESTS,
 * because SetUp builds the desktop from them and StageDesktop hands the same options to tests.
 * TearDown stops workers and releases the stage before the desktop goes.
 */
#include "tests/stage/stage_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/threads.h"
#include "show/globals.h"
#include "show/main_window.h"
#include "stage/event_loop.h"
#include "stage/program_end.h"
#include "stage/properties.h"
#include "stage/window_loader.h"
#include "tests/support/time_seam.h"

namespace gs::test {
namespace {
DesktopOptions g_options;

class StageEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_options.sound_server = false;
    desktop_ = std::make_unique<VirtualDesktop>(g_options);
    ASSERT_TRUE(desktop_->ok()) << desktop_->error();
    // A delay of 1000 takes 100 ms here.
    SetTimeScale(0.1);
    ASSERT_TRUE(FrameworkInit());
    InitGlobals();
  }
  void TearDown() override {
    StopWorkers();
    // Release what the tests loaded while the display is still there.
    ReleaseStage();
    desktop_.reset();
  }

 private:
  std::unique_ptr<VirtualDesktop> desktop_;
};
}  // namespace

const DesktopOptions& StageDesktop() {
  return g_options;
}

void LoadPlainMainWindow() {
  LoadWindow(MainWindowDesign(), HandlerTable{});
  // Lets the X server's answers to the load arrive before a test looks.
  ProcessEvents();
}

}  // namespace gs::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  gs::test::DesktopOptions& o = gs::test::g_options;
  for (int i = 1; i < argc; ++i) {
    int w = 0, h = 0;
    // "--screen=800x600" sets both sizes; "--screen=800" matches once and changes nothing.
    if (std::sscanf(argv[i], "--screen=%dx%d", &w, &h) == 2) {
      o.width = w;
      o.height = h;
    }
    if (!std::strcmp(argv[i], "--no-strip")) o.strip = false;
    if (!std::strcmp(argv[i], "--no-wm")) o.window_manager = false;
    if (!std::strcmp(argv[i], "--top-strip")) o.strip_at_top = true;
    if (!std::strcmp(argv[i], "--left-strip")) o.strip_at_left = true;
  }
  ::testing::AddGlobalTestEnvironment(new gs::test::StageEnvironment);
  return RUN_ALL_TESTS();
}
