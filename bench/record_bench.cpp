// Recording the standard show into a video with the shipped program, at
// three sizes: the wall time against the show's own length (which the
// recording reports: the program time it rendered), and the file's size.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/ratio_reporter.h"
#include "tests/support/child_process.h"

namespace {

struct Figures {
  double wall_seconds = 0, show_seconds = 0, file_mib = 0;
};
std::map<std::string, Figures> g_figures;  // by size, "1280x720"

std::string LoadAverage() {
  double one = 0, five = 0, fifteen = 0;
  FILE* file = std::fopen("/proc/loadavg", "r");
  if (!file) return "?";
  const bool read = std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen) == 3;
  std::fclose(file);
  return read ? gs::bench::Figure("%.2f", one) + " " + gs::bench::Figure("%.2f", five) + " " +
                    gs::bench::Figure("%.2f", fifteen)
              : "?";
}

void BM_Record(benchmark::State& state) {
  const std::string size = std::to_string(state.range(0)) + "x" + std::to_string(state.range(1));
  char dir[] = "/tmp/gs-record-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string video = std::string(dir) + "/show.mp4";
  for (auto _ : state) {
    gs::test::ChildSpec spec;
    spec.argv = {GS_SHIPPED_PATH, "--record", video, "--size", size};
    spec.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    const int status = gs::test::RunChild(spec, 900000, &output);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double show = 0, reported_wall = 0;
    const size_t at = output.find("recorded ");
    if (status != 0 || at == std::string::npos ||
        std::sscanf(output.c_str() + at, "recorded %lf s of show in %lf s", &show,
                    &reported_wall) != 2) {
      state.SkipWithError(("the recording failed: " + output).c_str());
      break;
    }
    struct stat info {};
    stat(video.c_str(), &info);
    state.SetIterationTime(wall);
    Figures& f = g_figures[size];
    f = {wall, show, static_cast<double>(info.st_size) / (1024.0 * 1024.0)};
    state.counters["show_s"] = show;
    state.counters["ratio"] = wall / show;
    state.counters["file_MiB"] = f.file_mib;
    std::remove(video.c_str());
  }
  rmdir(dir);
}
BENCHMARK(BM_Record)
    ->Args({640, 360})
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string load_before = LoadAverage();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_figures.empty()) return 1;
  std::printf("load average before: %s, after: %s (2 cores)\n", load_before.c_str(),
              LoadAverage().c_str());
  using gs::bench::Figure;
  for (const char* size : {"640x360", "1280x720", "1920x1080"}) {
    auto it = g_figures.find(size);
    if (it == g_figures.end()) continue;
    const Figures& f = it->second;
    gs::bench::PrintRow(std::string("Recording the standard show at ") + size + " (" +
                            Figure("%.1f MiB file", f.file_mib) + ")",
                        Figure("%.1f s", f.wall_seconds),
                        Figure("the show's own length, %.1f s", f.show_seconds),
                        Figure("%.2f", f.wall_seconds / f.show_seconds),
                        std::string(size) == "1280x720" ? "≤ 0.5" : "report only");
  }
  return 0;
}
