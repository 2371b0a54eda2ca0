// Start and memory of what people run: on a private 1920x1080 desktop, the
// time from starting the shipped program (the standard show) and a packed
// greeting (the example, packed by the shipped program) to their window shown
// on the screen, against xmessage, a plain Xlib program, started the same way
// in the same run; and the peak resident memory of the packed greeting
// played to its end.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "bench/ratio_reporter.h"
#include "tests/support/child_process.h"
#include "tests/support/virtual_desktop.h"
#include "tests/support/x_probe.h"

namespace {

using gs::test::ChildSpec;

gs::test::VirtualDesktop* g_desktop = nullptr;
std::string g_packed;  // the packed example greeting
double g_packed_peak_mib = 0;

// The window manager's list of client windows.
std::set<Window> Clients(Display* display) {
  std::set<Window> out;
  for (long window :
       gs::test::ReadCardinals(display, DefaultRootWindow(display), "_NET_CLIENT_LIST"))
    out.insert(static_cast<Window>(window));
  return out;
}

bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Seconds from starting `argv` to a new client window being viewable; the
// child is stopped afterwards. -1 when no window came within 30 s.
double SecondsToWindow(const std::vector<std::string>& argv) {
  gs::test::XConnection connection(g_desktop->display().c_str());
  Display* display = connection.get();
  if (!display) return -1;
  gs::test::XErrorTrap trap(display);
  const std::set<Window> before = Clients(display);
  ChildSpec spec;
  spec.argv = argv;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = gs::test::SpawnChild(spec, &error);
  double seconds = -1;
  while (pid > 0 && gs::test::ChildAlive(pid)) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > 30) break;
    bool shown = false;
    for (Window window : Clients(display))
      if (!before.count(window) && Viewable(display, window)) shown = true;
    trap.Failed();  // a window that went away meanwhile is not an error here
    if (shown) {
      seconds = elapsed;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  gs::test::StopChild(pid, 500);
  // Let the window manager forget the window before the next start.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return seconds;
}

void Measure(benchmark::State& state, const std::vector<std::string>& argv) {
  for (auto _ : state) {
    const double seconds = SecondsToWindow(argv);
    if (seconds < 0) {
      state.SkipWithError("no window appeared within 30 s");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_StartToWindow_Program(benchmark::State& state) {
  Measure(state, {GS_SHIPPED_PATH});
}
void BM_StartToWindow_PackedGreeting(benchmark::State& state) {
  Measure(state, {g_packed});
}
void BM_StartToWindow_Xmessage(benchmark::State& state) {
  Measure(state, {"xmessage", "-center", "started"});
}

// The packed example played to its end (about two and a half minutes); its
// peak is the kernel's own figure, taken when it has ended.
void BM_PackedGreetingWholeShow(benchmark::State& state) {
  for (auto _ : state) {
    ChildSpec spec;
    spec.argv = {g_packed};
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = gs::test::SpawnChild(spec, &error);
    long peak = 0;
    gs::test::WaitForEndWithPeak(pid, 5 * 60 * 1000, &peak);
    if (pid > 0) state.SkipWithError("the packed greeting did not end within five minutes");
    gs::test::StopChild(pid, 500);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
    g_packed_peak_mib = static_cast<double>(peak) / 1024.0;
  }
}

}  // namespace

BENCHMARK(BM_StartToWindow_Program)
    ->Repetitions(5)
    ->Iterations(1)
    ->UseManualTime()
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToWindow_PackedGreeting)
    ->Repetitions(5)
    ->Iterations(1)
    ->UseManualTime()
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToWindow_Xmessage)
    ->Repetitions(5)
    ->Iterations(1)
    ->UseManualTime()
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedGreetingWholeShow)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  gs::test::DesktopOptions options;
  options.sound_server = false;
  gs::test::VirtualDesktop desktop(options);
  if (!desktop.ok()) {
    std::fprintf(stderr, "no private desktop: %s\n", desktop.error().c_str());
    return 1;
  }
  g_desktop = &desktop;
  g_packed = desktop.runtime_dir() + "/for-sam";
  std::string output;
  ChildSpec pack;
  pack.argv = {GS_SHIPPED_PATH, "--pack", GS_EXAMPLE_GREETING, "-o", g_packed};
  if (gs::test::RunChild(pack, 60000, &output) != 0) {
    std::fprintf(stderr, "packing the example failed: %s\n", output.c_str());
    return 1;
  }
  gs::bench::RatioReporter reporter(gs::bench::RatioReporter::Clock::kReal);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.PrintRatio("Start to the window shown, the standard show at 1920x1080 (median of 5)",
                      "BM_StartToWindow_Program", "BM_StartToWindow_Xmessage", "report only");
  reporter.PrintRatio("Start to the window shown, the packed example greeting (median of 5)",
                      "BM_StartToWindow_PackedGreeting", "BM_StartToWindow_Xmessage",
                      "report only");
  if (g_packed_peak_mib > 0) {
    gs::bench::PrintRow("Peak resident memory of the packed example greeting at 1920x1080",
                        gs::bench::Figure("%.1f MiB", g_packed_peak_mib), "-", "-", "report only");
  }
  return 0;
}
