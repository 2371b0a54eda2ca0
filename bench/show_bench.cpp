// Whole-program figures on a private 1920x1080 desktop: the stamping time of
// the intro show's two fastest passes against the same work done with bare
// Xlib calls, the CPU the event-loop phase uses while five workers move the
// flowers, and the peak memory of a full show.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "bench/ratio_reporter.h"
#include "media/assets.h"
#include "media/picture.h"
#include "media/picture_render.h"
#include "tests/support/child_process.h"
#include "tests/support/virtual_desktop.h"

namespace {

using gs::test::ChildSpec;

// Filled by the single benchmark iteration and printed by main after the run; `measured` stays
// false when the iteration is skipped before it ends.
struct Figures {
  bool measured = false;
  double loop_cpu_percent = 0, peak_mib = 0, passes_seconds = 0, peer_seconds = 0;
} g_figures;

// The peer of passes 4 and 5: the same work done with bare Xlib calls on the
// same desktop. Two passes over the fifteen pictures: each is decoded and
// rendered, a 1920x1080 window is cleared, and the picture is uploaded 31
// times with XPutImage (no key colour, no clipping, no hand-over between
// threads).
double PeerStampingSeconds(const std::string& display_name) {
  // The pictures in the order the two passes stamp them; 2 passes × 15 pictures give the 30
  // decodes, and 30 × 31 uploads the 930 stamps named in main.
  static const gs::ByteBlock* const kPassPictures[] = {
      &gs::assets::flower_03, &gs::assets::flower_04, &gs::assets::flower_05,
      &gs::assets::flower_07, &gs::assets::flower_01, &gs::assets::flower_08,
      &gs::assets::flower_09, &gs::assets::flower_10, &gs::assets::flower_11,
      &gs::assets::flower_12, &gs::assets::flower_13, &gs::assets::flower_14,
      &gs::assets::flower_15, &gs::assets::flower_02, &gs::assets::flower_06};
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return -1;
  XSetWindowAttributes attributes{};
  // An override-redirect window is placed and mapped by the server directly, so it covers the
  // screen at 0,0 with no window manager involved.
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
  Window window =
      XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1920, 1080, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapWindow(display, window);
  GC gc = XCreateGC(display, window, 0, nullptr);
  XSync(display, False);
  // The clock starts after the window is mapped and synced, so only decoding, rendering, clearing
  // and uploads are timed.
  auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < 2; ++pass) {
    for (const gs::ByteBlock* block : kPassPictures) {
      std::unique_ptr<gs::Picture> picture = gs::DecodePictureBytes(block->bytes(), block->length);
      if (!picture) continue;
      gs::Image image = gs::RenderPicture(*picture, 0x00FFFFFF);
      // Wraps the rendered pixels without a copy: depth 24 at 32 bits per pixel with a row stride
      // of width × 4, so a 200 px wide picture has 800-byte rows.
      XImage* ximage = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24,
                                    ZPixmap, 0, reinterpret_cast<char*>(image.pixels.data()),
                                    static_cast<unsigned>(image.width),
                                    static_cast<unsigned>(image.height), 32, image.width * 4);
      XClearWindow(display, window);
      // Eight columns 200 px apart from x 100 and rows 200 px apart from y 60; i = 30 lands at
      // column 6, row 3, that is (1300, 660).
      for (int i = 0; i < 31; ++i)
        XPutImage(display, window, gc, ximage, 0, 0, 100 + (i % 8) * 200, 60 + (i / 8) * 200,
                  static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
      // A sync per picture makes each picture's uploads finish on the server before the next
      // decode starts.
      XSync(display, False);
      ximage->data = nullptr;  // the pixels belong to `image`
      XDestroyImage(ximage);
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  XFreeGC(display, gc);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return seconds;
}

struct Usage {
  double cpu_seconds = 0;
  long peak_kib = 0;
};

Usage ReadUsage(pid_t pid) {
  Usage usage;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close != std::string::npos) {
    // The fields after the command name start at field 3, the state, so the loop counts from 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      // Fields 14 and 15 are utime and stime in clock ticks; the division below turns them into
      // seconds.
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    usage.cpu_seconds = static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) usage.peak_kib = std::stol(line.substr(6));
  return usage;
}

struct Trace {
  std::string path;
  // A mark counts as present only when a line ends with it and has at least one character before
  // it, such as the timestamp.
  bool Has(const std::string& mark) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
      if (line.size() > mark.size() &&
          line.compare(line.size() - mark.size(), mark.size(), mark) == 0)
        return true;
    return false;
  }
  // Expects lines of the form "<number> <mark>" and returns the number divided by 1e6 as seconds;
  // returns -1 when the mark is absent.
  double At(const std::string& mark) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      size_t space = line.find(' ');
      if (space != std::string::npos && line.substr(space + 1) == mark)
        return std::stod(line.substr(0, space)) / 1e6;
    }
    return -1;
  }
};

void BM_WholeShow(benchmark::State& state) {
  gs::test::VirtualDesktop desktop;
  if (!desktop.ok()) {
    state.SkipWithError(desktop.error().c_str());
    return;
  }
  // The bare Xlib peer runs once, on the same desktop, before the show is started.
  const double peer = PeerStampingSeconds(desktop.display());
  for (auto _ : state) {
    Trace trace{desktop.runtime_dir() + "/bench.trace"};
    ChildSpec spec;
    spec.argv = {GS_SHOW_RUNNER_PATH};
    // The opening at a tenth of its time, the event loop at real speed.
    spec.env = {{"GS_TEST_TIME_SCALE", std::string("0.1")},
                {"GS_TEST_TRACE", trace.path},
                {"GS_TEST_REAL_TIME_FROM", std::string("opening done")}};
    std::string error;
    pid_t pid = gs::test::SpawnChild(spec, &error);
    long peak = 0;
    // Rereads the trace every 20 ms until the mark appears or the process is gone (kill with
    // signal 0 fails), updating the peak memory each time.
    auto poll_until = [&](const std::string& mark) {
      while (!trace.Has(mark) && kill(pid, 0) == 0) {
        peak = std::max(peak, ReadUsage(pid).peak_kib);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    };
    poll_until("opening done");
    // The 20-second CPU window starts two seconds after the opening is done.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Usage before = ReadUsage(pid);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(20));
    Usage after = ReadUsage(pid);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Memory keeps being sampled until the overlay mark, which lies after the CPU window.
    poll_until("overlay");
    // The closing frame comes after the last mark: the kernel's own figure,
    // taken when the program has ended, includes it.
    long ended_peak = 0;
    if (gs::test::WaitForEndWithPeak(pid, 10000, &ended_peak)) peak = std::max(peak, ended_peak);
    if (pid > 0) {
      gs::test::StopChild(pid, 200);
      state.SkipWithError("the show did not end after its closing frame");
    }
    // The manual iteration time is the trace span from "pass 4" to "tune change", not the length
    // of the whole run.
    double passes = trace.At("tune change") - trace.At("pass 4");
    state.SetIterationTime(passes);
    // CPU used over wall time in the window; 0.6 s of CPU over 20 s gives 3 %.
    state.counters["idle_loop_cpu_percent"] =
        100.0 * (after.cpu_seconds - before.cpu_seconds) / wall;
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["passes_4_5_seconds"] = passes;
    state.counters["peer_stamping_seconds"] = peer;
    // Copied out of the counters so main can print the table after the benchmark library has
    // finished.
    g_figures = {true, state.counters["idle_loop_cpu_percent"], state.counters["peak_rss_MiB"],
                 passes, peer};
  }
}
BENCHMARK(BM_WholeShow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Without a measured iteration there is nothing to report, so the program exits with 1.
  if (!g_figures.measured) return 1;
  using gs::bench::Figure;
  // When the peer could not open the display it returns -1, and the ratio is printed as "-".
  gs::bench::PrintRow("Passes 4 and 5 of the intro show (930 stamps, 30 decodes)",
                      Figure("%.3f s", g_figures.passes_seconds),
                      Figure("bare Xlib uploads of the same: %.3f s", g_figures.peer_seconds),
                      g_figures.peer_seconds > 0
                          ? Figure("%.2f", g_figures.passes_seconds / g_figures.peer_seconds)
                          : "-",
                      "under 1 s");
  gs::bench::PrintRow("CPU of the event-loop phase, five workers moving flowers",
                      Figure("%.1f %% of a core", g_figures.loop_cpu_percent), "-", "-",
                      "under 5 %");
  gs::bench::PrintRow("Peak resident memory of a full show at 1920x1080",
                      Figure("%.1f MiB", g_figures.peak_mib), "-", "-", "under 56 MiB");
  return 0;
}
