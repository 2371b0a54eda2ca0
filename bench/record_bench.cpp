// Recording the standard show into a video with the shipped program: the
// wall time against the show's own length (which the recording reports: the
// program time it rendered) in each format, and the file's size. Beside it,
// as a peer measured in the same run, ffmpeg alone re-encoding the recorded
// video with the same settings: how much of the recording is the encoder's
// own work (it decodes as well, so the peer is a little slow, not fast).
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

constexpr const char* kExtensions[] = {".mp4", ".webm", ".mkv"};

struct Figures {
  double wall_seconds = 0, show_seconds = 0, file_mib = 0, peer_seconds = 0;
};
std::map<std::string, Figures> g_figures;  // by size and extension, "1280x720.mp4"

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

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ffmpeg alone: the recorded file decoded and encoded again as the
// recorder has it encoded (H.264 veryfast CRF 20 and AAC; VP9 realtime and
// Opus), into nothing.
double PeerSeconds(const std::string& video, const std::string& extension) {
  gs::test::ChildSpec spec;
  spec.argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", video};
  if (extension == ".webm") {
    spec.argv.insert(spec.argv.end(), {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "31", "-deadline",
                                       "realtime", "-cpu-used", "8", "-row-mt", "1", "-g", "60",
                                       "-c:a", "libopus", "-b:a", "128k", "-f", "webm"});
  } else {
    spec.argv.insert(spec.argv.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20",
                                       "-g", "60", "-c:a", "aac", "-b:a", "192k", "-f",
                                       extension == ".mkv" ? "matroska" : "mp4"});
  }
  spec.argv.push_back("-y");
  spec.argv.push_back(video + ".again" + extension);
  std::string output;
  const auto start = std::chrono::steady_clock::now();
  const int status = gs::test::RunChild(spec, 900000, &output);
  const double seconds = Since(start);
  std::remove((video + ".again" + extension).c_str());
  return status == 0 ? seconds : 0;
}

void BM_Record(benchmark::State& state) {
  const std::string size = std::to_string(state.range(0)) + "x" + std::to_string(state.range(1));
  const std::string extension = kExtensions[state.range(2)];
  char dir[] = "/tmp/gs-record-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string video = std::string(dir) + "/show" + extension;
  for (auto _ : state) {
    gs::test::ChildSpec spec;
    spec.argv = {GS_SHIPPED_PATH, "--record", video, "--size", size};
    spec.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    const int status = gs::test::RunChild(spec, 900000, &output);
    const double wall = Since(start);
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
    Figures& f = g_figures[size + extension];
    f = {wall, show, static_cast<double>(info.st_size) / (1024.0 * 1024.0), 0};
    if (size == "1280x720") f.peer_seconds = PeerSeconds(video, extension);
    state.counters["show_s"] = show;
    state.counters["ratio"] = wall / show;
    state.counters["file_MiB"] = f.file_mib;
    std::remove(video.c_str());
  }
  rmdir(dir);
}
BENCHMARK(BM_Record)
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({640, 360, 0})
    ->Args({1920, 1080, 0})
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
  for (const char* name : {"1280x720.mp4", "1280x720.webm", "640x360.mp4", "1920x1080.mp4"}) {
    auto it = g_figures.find(name);
    if (it == g_figures.end()) continue;
    const Figures& f = it->second;
    const bool goal = std::string(name) == "1280x720.mp4";
    gs::bench::PrintRow(std::string("Recording the standard show, ") + name + " (" +
                            Figure("%.1f MiB file", f.file_mib) + ")",
                        Figure("%.1f s", f.wall_seconds),
                        Figure("the show's own length, %.1f s", f.show_seconds),
                        Figure("%.2f", f.wall_seconds / f.show_seconds),
                        goal ? "≤ 0.25" : "report only");
    if (f.peer_seconds > 0) {
      gs::bench::PrintRow(std::string("Recording ") + name + " against ffmpeg alone re-encoding it",
                          Figure("%.1f s", f.wall_seconds),
                          Figure("ffmpeg, same settings, %.1f s", f.peer_seconds),
                          Figure("%.2f", f.wall_seconds / f.peer_seconds), "report only");
    }
  }
  return 0;
}
