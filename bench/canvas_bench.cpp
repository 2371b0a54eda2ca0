// Canvas drawing against plain X requests measured in the same run, on a
// private desktop: a keyed flower at its own size, a keyed and smoothed
// stretch of the centrepiece, a full repaint of a screen-sized background,
// and text: the closing frame's texts and a mixed-language message through
// Pango against one Xft font drawing the same (no fallback, no shaping), and
// the first text a process draws (fonts set up from nothing), each way in a
// fresh child process. Every measurement waits for the server (XSync) and counts real
// time, since the server does much of the work.
#include <X11/Xft/Xft.h>
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "media/assets.h"
#include "media/picture.h"
#include "media/picture_registry.h"
#include "media/picture_render.h"
#include "show/main_window.h"
#include "stage/canvas.h"
#include "stage/canvas_draw.h"
#include "stage/canvas_text.h"
#include "stage/text_draw.h"
#include "stage/capture.h"
#include "stage/controls.h"
#include "stage/event_loop.h"
#include "stage/properties.h"
#include "stage/screen_metrics.h"
#include "stage/window_loader.h"
#include "stage/x_connection.h"
#include "stage/ximage.h"
#include "tests/support/virtual_desktop.h"

namespace {

using namespace gs;

// Looks up the canvas control each time it is called, so every benchmark draws into the same X
// window that the canvas calls draw into.
Window CanvasWindow() {
  return FindControl(kCanvas.control_id)->xwin;
}
// XSync returns only once the server has handled every request sent so far, so each timed
// iteration includes the server's share of the drawing and not just the queuing of requests.
void Sync() {
  XSync(x::Dpy(), False);
}

// Stays -1 until main stores the desktop's server pid; before that ServerCpu cannot open a stat
// file and reports 0.
pid_t g_server_pid = -1;

// CPU time the X server has used so far, in seconds.
double ServerCpu() {
  // Returns 0 when the stat file cannot be opened, so the counter then shows no server CPU rather
  // than failing the run.
  std::FILE* file = std::fopen(("/proc/" + std::to_string(g_server_pid) + "/stat").c_str(), "r");
  if (!file) return 0;
  char buffer[1024] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  buffer[n] = 0;
  // The process name sits in parentheses and may itself contain spaces or parentheses, so parsing
  // starts after the last ')' and not after the first space.
  const char* p = std::strrchr(buffer, ')');
  unsigned long utime = 0, stime = 0;
  // After ") " the fields begin at field 3 (state, read by %*c); five %*d and five %*u skip fields
  // 4 to 13, which leaves utime and stime as fields 14 and 15.
  if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                        &stime) != 2)
    return 0;
  // utime and stime are counted in clock ticks, so dividing by the tick rate gives seconds; 250
  // ticks at 100 per second is 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reports the server's CPU per iteration next to the client's.
class ServerCpuCounter {
 public:
  // Takes its starting reading when constructed, so setup done before the counter exists (loading,
  // warming, opening fonts) is left out of server_cpu.
  explicit ServerCpuCounter(benchmark::State& state) : state_(state), start_(ServerCpu()) {}
  ~ServerCpuCounter() {
    // kAvgIterations divides the total by the iteration count; 0.5 s of server CPU over 1000
    // iterations reports 0.0005 s per iteration.
    state_.counters["server_cpu"] =
        benchmark::Counter(ServerCpu() - start_, benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  double start_;
};

// Decodes and renders the asset once, outside any timed loop, so the peer benchmarks time only the
// upload of finished pixels.
Image Rendered(const ByteBlock& asset) {
  std::unique_ptr<gs::Picture> picture = DecodePictureBytes(asset.bytes(), asset.length);
  return RenderPicture(*picture, 0x00FFFFFF);
}

// What a plain XPutImage of already rendered pixels costs, at their size.
void PutPixels(benchmark::State& state, const Image& image) {
  std::vector<uint32_t> buffer;
  XImage* ximage = MakeXImage(image.pixels.data(), image.width, image.height, image.width, buffer);
  GC gc = XCreateGC(x::Dpy(), CanvasWindow(), 0, nullptr);
  ServerCpuCounter server(state);
  for (auto _ : state) {
    // Draws at (300, 200), the same spot as the canvas draws it is compared with, so both write
    // the same region of the window.
    XPutImage(x::Dpy(), CanvasWindow(), gc, ximage, 0, 0, 300, 200,
              static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
    Sync();
  }
  XFreeGC(x::Dpy(), gc);
  DestroyBorrowedImage(ximage);
}

// ---- a flower at its own size ---------------------------------------------

void OursKeyedFlower(benchmark::State& state) {
  // Loading happens before the loop, so only the keyed draw and the server's work on it are timed.
  PictureHandle flower = LoadPicture(&assets::flower_01);
  ServerCpuCounter server(state);
  for (auto _ : state) {
    // The two empty size arguments leave the picture at its own size; compare the stretch case,
    // which passes 400, 400.
    DrawPicture(kCanvas, flower, 300, 200, {}, {}, kWhiteKey);
    Sync();
  }
}

void PeerPutFlower(benchmark::State& state) {
  // The peer's pixels are rendered with 0x00FFFFFF, the same value the other peer images use, and
  // no key colour is applied when they are put.
  PutPixels(state, Rendered(assets::flower_01));
}

// ---- the centrepiece squeezed to 400x400 ----------------------------------

void OursKeyedStretch(benchmark::State& state) {
  PictureHandle centrepiece = LoadPicture(&assets::centrepiece);
  ServerCpuCounter server(state);
  for (auto _ : state) {
    // The centrepiece is scaled to 400 by 400, so the peer puts a picture that already has that
    // size and does no scaling at all.
    DrawPicture(kCanvas, centrepiece, 300, 200, 400, 400, kWhiteKey);
    Sync();
  }
}

void PeerPut400(benchmark::State& state) {
  Image image = Rendered(assets::card_1);  // any 400x400 picture
  PutPixels(state, image);
}

// ---- a full repaint of a 1920x1080 background -----------------------------

void OursClearCanvas(benchmark::State& state) {
  ClearCanvas(kCanvas);  // decodes the background once, as the show's first clear does
  Sync();
  // The counter is made after the warm-up clear, so the first clear's decode counts in neither the
  // time nor server_cpu.
  ServerCpuCounter server(state);
  for (auto _ : state) {
    ClearCanvas(kCanvas);
    Sync();
  }
}

void PeerCopyArea(benchmark::State& state) {
  Display* display = x::Dpy();
  // The pixmap uses the window's depth, so XCopyArea between the two is allowed and no conversion
  // takes place.
  Pixmap pixmap =
      XCreatePixmap(display, CanvasWindow(), 1920, 1080, static_cast<unsigned>(x::Depth()));
  GC gc = XCreateGC(display, CanvasWindow(), 0, nullptr);
  // Fills the pixmap once with whatever the canvas shows; each iteration then copies all 1920x1080
  // pixels back, a pure server-side blit.
  XCopyArea(display, CanvasWindow(), pixmap, gc, 0, 0, 1920, 1080, 0, 0);
  ServerCpuCounter server(state);
  for (auto _ : state) {
    XCopyArea(display, pixmap, CanvasWindow(), gc, 0, 0, 1920, 1080, 0, 0);
    Sync();
  }
  XFreeGC(display, gc);
  XFreePixmap(display, pixmap);
}

// ---- text ---------------------------------------------------------------

const char* const kMixedLines[] = {
    "Joyeux anniversaire, Éloïse! Grüße aus Köln 🎂", "С днём рождения! Χρόνια πολλά!",
    "عيد ميلاد سعيد", "יום הולדת שמח", "जन्मदिन मुबारक हो", "สุขสันต์วันเกิด",
    "お誕生日おめでとう 생일 축하해 👍🏽 👨‍👩‍👧‍👦"};

std::string MixedMessage() {
  std::string text;
  // The first line is added without a separator, so the seven lines are joined by six newlines
  // with none at the start or end.
  for (const char* line : kMixedLines) text += std::string(text.empty() ? "" : "\n") + line;
  return text;
}

// The one Xft font the canvas text used to be drawn with.
XftFont* OpenXftKai(Display* display) {
  // A strongly bound alias that puts a preferred family ahead of the requested one, so the name
  // asked for in XftFontOpenName resolves to that family when it is installed.
  static const char kRules[] =
      "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
      "<alias binding=\"strong\"><family>楷体_GB2312</family><prefer><family>AR PL UKai "
      "CN</family></prefer></alias></fontconfig>";
  // The rules are parsed again into the current configuration on every call; a cold child process
  // therefore pays for fontconfig start-up and this parse within its timed span.
  FcInit();
  FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(kRules),
                                 FcTrue);
  // One fixed font of 64 px, bold, with lang zh-cn; the lines drawn with it get no fallback to
  // other fonts for characters it lacks.
  return XftFontOpenName(display, DefaultScreen(display),
                         "楷体_GB2312:pixelsize=64:weight=bold:lang=zh-cn");
}

void XftLines(Display* display, Window window, XftFont* font, int x, int y,
              const std::vector<std::string>& lines) {
  // The draw and the colour are made and freed on every call, so each group of lines in the loops
  // pays for that setup, as the cold path does.
  XftDraw* draw =
      XftDrawCreate(display, window, DefaultVisual(display, DefaultScreen(display)),
                    DefaultColormap(display, DefaultScreen(display)));
  // The fields are red, green, blue and alpha in 16 bits each: opaque pure green, the same colour
  // as the 0x00FF00 the Pango path uses.
  XRenderColor render{0, 0xFFFF, 0, 0xFFFF};
  XftColor colour;
  XftColorAllocValue(display, DefaultVisual(display, DefaultScreen(display)),
                     DefaultColormap(display, DefaultScreen(display)), &render, &colour);
  for (const std::string& line : lines) {
    // Xft draws at the baseline, so adding the ascent makes y the top of the line, matching how
    // the Pango path adds metrics.ascent.
    XftDrawStringUtf8(draw, &colour, font, x, y + font->ascent,
                      reinterpret_cast<const FcChar8*>(line.data()), static_cast<int>(line.size()));
    // The line advance is ascent plus descent plus 2 px; with an ascent of 60 and a descent of 15,
    // the next line starts 77 px lower.
    y += font->ascent + font->descent + 2;
  }
  XftColorFree(display, DefaultVisual(display, DefaultScreen(display)),
               DefaultColormap(display, DefaultScreen(display)), &colour);
  XftDrawDestroy(draw);
}

void OursClosingTexts(benchmark::State& state) {
  ServerCpuCounter server(state);
  for (auto _ : state) {
    // One line at y 100, then four lines of marks at 200 to 500, which makes the five lines named
    // in the ratio table.
    WriteTextAt(kCanvas, 10, 100, "这里自己写");
    for (int32_t y : {200, 300, 400, 500}) WriteTextAt(kCanvas, 100, y, "、、、、、");
    Sync();
  }
}

void PeerXftClosingTexts(benchmark::State& state) {
  XftFont* font = OpenXftKai(x::Dpy());
  ServerCpuCounter server(state);
  for (auto _ : state) {
    XftLines(x::Dpy(), CanvasWindow(), font, 10, 100, {"这里自己写"});
    // The same texts at the same positions as the Pango benchmark, each drawn by its own XftLines
    // call.
    for (int y : {200, 300, 400, 500}) XftLines(x::Dpy(), CanvasWindow(), font, 100, y, {"、、、、、"});
    Sync();
  }
  XftFontClose(x::Dpy(), font);
}

void OursMixedMessage(benchmark::State& state) {
  const std::string text = MixedMessage();
  ServerCpuCounter server(state);
  for (auto _ : state) {
    // The whole message goes into a single call with a box at (10, 100) of 1900 by 900 px.
    WriteMessageAt(kCanvas, 10, 100, 1900, 900, text);
    Sync();
  }
}

void PeerXftMixedMessage(benchmark::State& state) {
  XftFont* font = OpenXftKai(x::Dpy());
  // The peer draws each language as its own line with the one font, with no shaping and no
  // fallback.
  const std::vector<std::string> lines(std::begin(kMixedLines), std::end(kMixedLines));
  ServerCpuCounter server(state);
  for (auto _ : state) {
    XftLines(x::Dpy(), CanvasWindow(), font, 10, 100, lines);
    Sync();
  }
  XftFontClose(x::Dpy(), font);
}

// In a fresh child process: a window on the bench's desktop, then the time
// from nothing to the closing texts drawn and on the server.
int ColdText(const std::string& how) {
  // Exits with 2 without printing anything, so the parent reads no bytes and leaves this run out
  // of the median.
  if (!x::Open()) return 2;
  Display* display = x::Dpy();
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0,
                                      0x182028);
  XMapWindow(display, window);
  // The window is mapped and synced before the clock starts, so only text setup and drawing are
  // timed.
  XSync(display, False);
  const auto start = std::chrono::steady_clock::now();
  if (how == "pango") {
    WindowText text(window, 800, 600);
    const TextStyle style{"楷体_GB2312", 64, true};
    // The ascent is read from the style's metrics and added to each y below, so the lines sit
    // where XftLines puts them.
    const LineMetrics metrics = MetricsOf(style);
    LayoutPtr first = MakeLayout("这里自己写", style);
    text.ShowLine(first.get(), 10, 100 + metrics.ascent, 0x00FF00);
    for (int y : {200, 300, 400, 500}) {
      // A new layout is made for each line, as XftLines draws each line with a fresh call.
      LayoutPtr marks = MakeLayout("、、、、、", style);
      text.ShowLine(marks.get(), 100, y + metrics.ascent, 0x00FF00);
    }
  } else {
    XftFont* font = OpenXftKai(display);
    XftLines(display, window, font, 10, 100, {"这里自己写"});
    for (int y : {200, 300, 400, 500}) XftLines(display, window, font, 100, y, {"、、、、、"});
  }
  // The clock stops only after the server has handled all the drawing.
  XSync(display, False);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The only output on stdout: the parent reads this number through the pipe and parses it with
  // atof.
  std::printf("%.3f\n", ms);
  return 0;
}

// The median over `runs` fresh processes of the cold text time, in ms.
double ColdTextMs(const char* self, const char* how, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    int pipe_fds[2];
    // A failed pipe aborts the whole measurement with -1, which main prints as a failed figure.
    if (pipe(pipe_fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      // The child's stdout becomes the pipe's write end, so the milliseconds printed by ColdText
      // reach the parent.
      dup2(pipe_fds[1], STDOUT_FILENO);
      close(pipe_fds[0]);
      // Runs this same binary again with --cold-text, so the text is drawn in a process that has
      // set up no fonts yet.
      execl(self, self, "--cold-text", how, static_cast<char*>(nullptr));
      // Reached only if execl fails; _exit leaves the forked copy without running the parent's
      // exit handlers or flushing its stdio buffers.
      _exit(127);
    }
    // The parent closes its copy of the write end, so read sees end of file once the child exits,
    // even if it printed nothing.
    close(pipe_fds[1]);
    char buffer[64] = {};
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer - 1);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Runs that printed nothing are dropped, so the median is taken over the successful runs only.
    if (n > 0) times.push_back(std::atof(buffer));
  }
  if (times.empty()) return -1;
  std::sort(times.begin(), times.end());
  // The middle of the sorted times; with 5 runs that is index 2, and with an even count it is the
  // upper of the two middle times.
  return times[times.size() / 2];
}

// Every benchmark gets five repetitions and counts real time, since the server's work does not
// show in the client's CPU time.
void Register(const char* name, void (*fn)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, fn)->Repetitions(5)->UseRealTime()->Unit(
      benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  // Checked first, so a child started by ColdTextMs skips creating a desktop and setting up the
  // framework.
  if (argc == 3 && std::string(argv[1]) == "--cold-text") return ColdText(argv[2]);
  gs::test::DesktopOptions options;
  options.sound_server = false;
  options.strip = false;
  gs::test::VirtualDesktop desktop(options);
  if (!desktop.ok()) {
    std::fprintf(stderr, "no test desktop: %s\n", desktop.error().c_str());
    return 1;
  }
  // Gives ServerCpu the X server's process, so the server_cpu counters can read its stat file.
  g_server_pid = desktop.x_server_pid();
  if (!FrameworkInit()) return 1;
  LoadWindow(MainWindowDesign(), HandlerTable{});
  MoveControl(kMainWindow, 0, 0, 1920, 1080);
  MoveControl(kCanvas, 0, 0, 1920, 1080);
  // A screen-sized background, as the show's captures are.
  OwnedByteBlock background = CaptureScreen();
  WriteProperty(kCanvas, Setting::kBackgroundPicture, background.get());
  // Pending events are handled and the server synced before any benchmark runs, so the window and
  // background setup is not counted in the first one.
  ProcessEvents();
  Sync();

  Register("flower/ours_keyed_DrawPicture", OursKeyedFlower);
  Register("flower/peer_XPutImage", PeerPutFlower);
  Register("stretch/ours_keyed_smoothed", OursKeyedStretch);
  Register("stretch/peer_XPutImage_400", PeerPut400);
  Register("repaint/ours_ClearCanvas", OursClearCanvas);
  Register("repaint/peer_XCopyArea", PeerCopyArea);
  Register("closing/ours_Pango", OursClosingTexts);
  Register("closing/peer_Xft", PeerXftClosingTexts);
  Register("message/ours_Pango_fitted_outlined", OursMixedMessage);
  Register("message/peer_Xft_one_font", PeerXftMixedMessage);
  benchmark::Initialize(&argc, argv);
  gs::bench::RatioReporter reporter(gs::bench::RatioReporter::Clock::kReal);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Only the flower comparison carries a target; the other rows pass "reported".
  reporter.PrintRatio("Keyed draw of flower_01 at its own size", "flower/ours_keyed_DrawPicture",
                      "flower/peer_XPutImage", "<= 2");
  reporter.PrintRatio("Keyed, smoothed stretch of centrepiece to 400x400",
                      "stretch/ours_keyed_smoothed", "stretch/peer_XPutImage_400", "reported");
  reporter.PrintRatio("Repaint of a 1920x1080 canvas background", "repaint/ours_ClearCanvas",
                      "repaint/peer_XCopyArea", "reported");
  reporter.PrintRatio("The overlay tick's closing texts (five lines, Kai 64 px bold)",
                      "closing/ours_Pango", "closing/peer_Xft", "reported");
  reporter.PrintRatio("A seven-language message with emoji, fitted and outlined",
                      "message/ours_Pango_fitted_outlined", "message/peer_Xft_one_font",
                      "reported");
  // The cold runs come after all the registered benchmarks and re-execute argv[0]; each way is the
  // median of five child processes.
  const double cold_ours = ColdTextMs(argv[0], "pango", 5);
  const double cold_peer = ColdTextMs(argv[0], "xft", 5);
  // When the Xft runs all failed, cold_peer is -1 and the ratio is printed as "-" instead of being
  // divided.
  gs::bench::PrintRow("First text of a process: the closing texts from no fonts set up",
                      gs::bench::Figure("%.1f ms", cold_ours),
                      gs::bench::Figure("one Xft font: %.1f ms", cold_peer),
                      cold_peer > 0 ? gs::bench::Figure("%.2f", cold_ours / cold_peer) : "-",
                      "reported");
  ReleaseWindows();
  ReleaseFramework();
  return 0;
}
