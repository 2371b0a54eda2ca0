// A personal greeting on the private test desktop: four cards, a centre
// picture, a two-line message in a colour of its own, a five-second closing
// countdown and an MP3 song, played through the test runner and, packed into
// one file by the shipped program, by the packed greeting's player.
#include <gtest/gtest.h>

// Xlib after the test framework: its macros clash with names there.
#include <X11/Xlib.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/greeting/greeting_fixtures.h"
#include "tests/show/shared_desktop.h"
#include "tests/show/show_process.h"
#include "tests/support/virtual_desktop.h"
#include "tests/support/x_probe.h"

namespace gs::test {
namespace {

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- the greeting's material ------------------------------------------------

// A picture of flat blocks, `columns` x `rows` of them, so that after scaling
// every pixel away from a block's edge has its block's colour exactly.
struct BlockPicture {
  int width, height, columns, rows;
  std::vector<uint32_t> colours;  // 0xRRGGBB, row by row; never the white key

  uint32_t At(int x, int y) const {
    return colours[(y * rows / height) * columns + x * columns / width];
  }
  std::vector<uint8_t> Pixels(int channels) const {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint32_t c = At(x, y);
        out.insert(out.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        if (channels == 4) out.push_back(255);
      }
    return out;
  }
};

// Saturated, well-separated colours, none of them near white.
const BlockPicture kCards[4] = {
    {200, 200, 2, 2, {0xD02020, 0x20A040, 0x2040C0, 0xE0A000}},
    {160, 160, 2, 2, {0x8020A0, 0x00A0A0, 0xC06000, 0x404040}},
    {300,
     300,
     3,
     3,
     {0x10A010, 0xA01010, 0x1010A0, 0xA0A010, 0x10A0A0, 0xA010A0, 0x603000, 0x006030, 0x300060}},
    {100, 100, 2, 2, {0xF04080, 0x4080F0, 0x80F040, 0x202020}},
};
// Wider than high: the show stretches it into its square box.
const BlockPicture kCentre = {320,
                              240,
                              4,
                              3,
                              {0xB03030, 0x30B030, 0x3030B0, 0xB0B030, 0x30B0B0, 0xB030B0, 0x905020,
                               0x209050, 0x502090, 0x606060, 0xC08040, 0x4080C0}};

constexpr uint32_t kTextColour = 0xFF10F0;  // a colour nothing else on the screen has
constexpr int kSongHz = 1700;               // the song: one steady tone, far from the tune's notes
constexpr double kSongSeconds = 16;
constexpr int kClosingSeconds = 5;

// The greeting, written into `folder`; returns the greeting file's path.
std::string WriteGreeting(const TempFolder& folder) {
  folder.Write("cards/one.png", EncodePng(kCards[0].width, kCards[0].height, kCards[0].Pixels(4)));
  folder.Write("cards/two.png", EncodePng(kCards[1].width, kCards[1].height, kCards[1].Pixels(4)));
  folder.Write("cards/three.jpg",
               EncodeJpeg(kCards[2].width, kCards[2].height, kCards[2].Pixels(3), 95));
  folder.Write("cards/four.png", EncodePng(kCards[3].width, kCards[3].height, kCards[3].Pixels(4)));
  folder.Write("friend.jpg", EncodeJpeg(kCentre.width, kCentre.height, kCentre.Pixels(3), 95));
  folder.Write("song.mp3", EncodeSound(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 1,
                                       Sine(kSongHz, 22050, 1, kSongSeconds, 0.6)));
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%06X", kTextColour);
  return folder.Write("greeting.toml",
                      std::string("message = \"Hi Robin\\nfrom Kim\"\n"
                                  "marks = false\n"
                                  "closing_seconds = ") +
                          std::to_string(kClosingSeconds) + "\ntext_colour = \"" + colour +
                          "\"\n"
                          "cards = [\"cards/one.png\", \"cards/two.png\", \"cards/three.jpg\", "
                          "\"cards/four.png\"]\n"
                          "centrepiece = \"friend.jpg\"\n"
                          "song = \"song.mp3\"\n");
}

// ---- the screen --------------------------------------------------------------

struct Screen {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// The whole screen (empty when the display does not answer).
Screen Grab() {
  Screen screen;
  XConnection x(nullptr);
  if (!x.get()) return screen;
  screen.width = DisplayWidth(x.get(), DefaultScreen(x.get()));
  screen.height = DisplayHeight(x.get(), DefaultScreen(x.get()));
  screen.pixels = ReadRootPixels(x.get(), 0, 0, screen.width, screen.height);
  return screen;
}

// Keeps a screen as a PNG under `name` for people to look at.
void Keep(const Screen& screen, const std::string& name) {
  if (!screen.pixels.empty())
    WritePng(ArtifactPath("greeting-" + name + ".png"), screen.pixels, screen.width, screen.height);
}

// The whole screen, kept as well.
Screen Grab(const std::string& name) {
  Screen screen = Grab();
  Keep(screen, name);
  return screen;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// The share of sampled pixels in the square box at (left, top) that show the
// picture scaled to the box. Pixels within a few pixels of a block's edge are
// left out: there the scaling smooths one colour into the next.
double BoxMatch(const Screen& screen, int left, int top, int size, const BlockPicture& picture) {
  constexpr int kEdge = 5;
  int sampled = 0, matching = 0;
  for (int v = 1; v < size; v += 3) {
    for (int u = 1; u < size; u += 3) {
      auto near_edge = [&](int at, int blocks) {
        for (int k = 1; k < blocks; ++k)
          if (std::abs(at - k * size / blocks) < kEdge) return true;
        return at < kEdge || at >= size - kEdge;
      };
      if (near_edge(u, picture.columns) || near_edge(v, picture.rows)) continue;
      uint32_t want = picture.At(u * picture.width / size, v * picture.height / size);
      ++sampled;
      if (Near(screen.At(left + u, top + v), want, 24)) ++matching;
    }
  }
  return sampled ? double(matching) / sampled : 0;
}

// Pixels of exactly `colour` in a rectangle, and the rows holding any.
struct ColourCount {
  int pixels = 0;
  std::vector<int> rows;
};
ColourCount CountColour(const Screen& screen, int x0, int y0, int x1, int y1, uint32_t colour) {
  ColourCount count;
  for (int y = y0; y < y1; ++y) {
    bool any = false;
    for (int x = x0; x < x1; ++x)
      if (screen.At(x, y) == colour) {
        ++count.pixels;
        any = true;
      }
    if (any) count.rows.push_back(y);
  }
  return count;
}

// Runs of consecutive rows: the lines of text.
int TextLines(const std::vector<int>& rows) {
  int lines = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    if (i == 0 || rows[i] > rows[i - 1] + 1) ++lines;
  return lines;
}

// Where the show puts its boxes on a 1920 x 1080 screen.
struct Box {
  int left, top, size;
};
constexpr Box kCardBoxes[4] = {{288, 87, 250}, {1280, 87, 250}, {288, 720, 250}, {1280, 720, 250}};
constexpr Box kCentreBox = {640, 270, 400};

// Whether every box shows its picture; `report` receives the shares.
bool BoxesShowTheGreeting(const Screen& screen, std::string* report) {
  bool all = true;
  report->clear();
  for (int i = 0; i <= 4; ++i) {
    const Box& box = i < 4 ? kCardBoxes[i] : kCentreBox;
    double share = BoxMatch(screen, box.left, box.top, box.size, i < 4 ? kCards[i] : kCentre);
    char line[80];
    std::snprintf(line, sizeof line, "%s %.3f; ",
                  i < 4 ? ("card " + std::to_string(i + 1)).c_str() : "centrepiece", share);
    *report += line;
    all = all && share >= 0.97;
  }
  return all;
}

// Watches the screen until the boxes show the greeting's pictures, while the
// show runs and for at most `timeout_ms`; keeps the screen under `name`. The cards stay for a
// second or so (the canvas is briefly repainted on the way into the falling flowers), so the screen
// is looked at again and again rather than once at a mark.
bool WatchForTheGreetingsBoxes(ShowProcess& show, int timeout_ms, const std::string& name,
                               std::string* report) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  Screen screen;
  while (std::chrono::steady_clock::now() < until && show.Running()) {
    screen = Grab();
    if (!screen.pixels.empty() && BoxesShowTheGreeting(screen, report)) {
      Keep(screen, name);
      return true;
    }
    Sleep(20);
  }
  Keep(screen, name + "-not-seen");
  return false;
}

// ---- the sound ---------------------------------------------------------------

// The share of a stretch's power that lies at `hz` (1 for a pure tone).
double ToneShare(const std::vector<int16_t>& samples, size_t from, size_t count, double hz,
                 int rate) {
  double w = 2 * M_PI * hz / rate, coeff = 2 * std::cos(w), s1 = 0, s2 = 0, power = 0;
  for (size_t i = from; i < from + count; ++i) {
    double x = samples[i] / 32768.0;
    power += x * x;
    double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double at_hz = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return power > 0 ? 2 * at_hz / (double(count) * count) / (power / count) : 0;
}

double Rms(const std::vector<int16_t>& samples, size_t from, size_t count) {
  double sum = 0;
  for (size_t i = from; i < from + count; ++i) sum += double(samples[i]) * samples[i];
  return count ? std::sqrt(sum / count) : 0;
}

// ---- the tests ---------------------------------------------------------------

class GreetingShow : public SharedDesktopSuite {
 protected:
  void SetUp() override { greeting_ = WriteGreeting(folder_); }
  TempFolder folder_;
  std::string greeting_;
};

// The runner's clock runs fast until `mark`, then at real speed.
class RealTimeFrom {
 public:
  explicit RealTimeFrom(const char* mark) { setenv("GS_TEST_REAL_TIME_FROM", mark, 1); }
  ~RealTimeFrom() { unsetenv("GS_TEST_REAL_TIME_FROM"); }
};

TEST_F(GreetingShow, CardsAndCentrepieceAreTheGreetingsPictures) {
  // From the cards on, at real speed: the boxes are filled one after another
  // and the first burst is drawn over them a second after the last.
  RealTimeFrom real_time("cards");
  ShowProcess show(RunnerPath(), 0.05, "greeting-cards", {greeting_});
  ASSERT_TRUE(show.WaitForMark("cards", 60000)) << show.Log();
  std::string report;
  EXPECT_TRUE(WatchForTheGreetingsBoxes(show, 5000, "cards", &report)) << report << "\n"
                                                                       << show.Log();
  std::printf("[ boxes    ] %s\n", report.c_str());
}

TEST_F(GreetingShow, MessageCountdownAndSongPlayToTheEnd) {
  RealTimeFrom real_time("bursts done");
  desktop_->ClearRecording();
  const auto started = std::chrono::steady_clock::now();
  ShowProcess show(RunnerPath(), 0.05, "greeting-closing", {greeting_});
  ASSERT_TRUE(show.WaitForMark("strip 5", 90000)) << show.Log();
  // The strip is painted by the event loop just after the tick that set it
  // up; the first closing frame lasts a second, so wait for its strip.
  Screen first = Grab();
  for (int tries = 0;
       tries < 10 && !first.pixels.empty() && first.At(4, 1080 - 80 + 4) != 0x808000u; ++tries) {
    Sleep(20);
    first = Grab();
  }
  Keep(first, "closing-first");
  ASSERT_TRUE(show.WaitForMark("strip 1", 10000)) << show.Log();
  Sleep(300);
  Screen later = Grab("closing-later");
  int status = show.Wait(10000);
  const double run_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::vector<int16_t> recording = desktop_->Recording(300);
  ASSERT_TRUE(ExitedWithZero(status)) << status << "\n" << show.Log();

  // The message at (10, 100), two lines in the greeting's colour, and no
  // marks under it. The first frame is in the greeting's colour; each later
  // one picks a colour at random.
  ASSERT_EQ(first.width, 1920);
  ColourCount message = CountColour(first, 0, 90, 600, 300, kTextColour);
  EXPECT_GT(message.pixels, 100);
  ASSERT_FALSE(message.rows.empty());
  EXPECT_EQ(TextLines(message.rows), 2);
  EXPECT_GE(message.rows.front(), 100);
  EXPECT_EQ(CountColour(first, 0, 300, 1920, 1000, kTextColour).pixels, 0)
      << "the text colour further down: the rows of marks";
  std::printf("[ message  ] %d pixels of the text colour in %d lines, rows %d to %d\n",
              message.pixels, TextLines(message.rows), message.rows.front(), message.rows.back());

  // The countdown: 5 ... 0, a second apart, then the end. Each count is
  // timed from the start of its tick, before the drawing that comes first
  // (its time depends on how busy the X server is, not on the timer).
  std::vector<int64_t> strip_times;
  int64_t tick_started = -1;
  for (auto& [time, mark] : show.Marks()) {
    if (mark == "overlay") tick_started = time;
    if (mark.rfind("strip ", 0) != 0) continue;
    EXPECT_EQ(mark, "strip " + std::to_string(kClosingSeconds - int(strip_times.size())));
    ASSERT_GE(tick_started, 0) << "a count before any tick of the closing timer";
    strip_times.push_back(tick_started);
  }
  ASSERT_EQ(strip_times.size(), size_t(kClosingSeconds + 1));
  std::string gaps;
  for (size_t i = 1; i < strip_times.size(); ++i) {
    double gap_ms = (strip_times[i] - strip_times[i - 1]) / 1000.0;
    EXPECT_NEAR(gap_ms, 1000, 150)
        << "between strip " << (kClosingSeconds - i + 1) << " and " << (kClosingSeconds - i);
    gaps += std::to_string(int(gap_ms)) + " ";
  }
  std::printf("[ strip    ] gaps between the counts (ms): %s\n", gaps.c_str());

  // The strip: placed 80 pixels above the screen's bottom, it shows in the
  // window down to the work area's end (the desktop's own strip below), its
  // number changing.
  const int strip_top = 1080 - 80;
  const uint32_t strip_colour = first.At(4, strip_top + 4);
  EXPECT_EQ(later.At(4, strip_top + 4), strip_colour);
  EXPECT_EQ(first.At(1915, 1035), strip_colour);
  int changed = 0, unlike_strip = 0;
  for (int y = strip_top; y < 1040; ++y)
    for (int x = 0; x < 1920; ++x) {
      changed += first.At(x, y) != later.At(x, y);
      unlike_strip += first.At(x, y) != strip_colour;
    }
  EXPECT_EQ(strip_colour, 0x808000u);
  EXPECT_GT(unlike_strip, 200) << "the strip carries its text";
  // Only the top of the caption shows above the work area's end, so only a
  // few of its pixels tell 5 from 1.
  EXPECT_GT(changed, 0) << "the count on the strip changes";
  std::printf("[ strip    ] colour #%06X, %d text pixels, %d changed from 5 to 1\n", strip_colour,
              unlike_strip, changed);

  // The song: its tone fills the sound after the tune change and is absent
  // before it. Mark times count from the runner's start, recorded samples from
  // just before it; the margins cover that and the sound server's latency.
  constexpr int kRate = 8000, kWindow = 2000;
  const int64_t change_us = show.MarkTime("tune change");
  ASSERT_GT(change_us, 0);
  const size_t change = size_t(change_us * kRate / 1000000);
  const size_t end = size_t(show.MarkTime("strip 0") * kRate / 1000000);
  ASSERT_GT(recording.size(), end) << "recorded " << recording.size() << " samples";
  int before = 0, before_with_tone = 0, audible_before = 0;
  for (size_t at = 0; at + kWindow + kRate / 2 < change; at += kWindow) {
    ++before;
    before_with_tone += ToneShare(recording, at, kWindow, kSongHz, kRate) > 0.2;
    audible_before += Rms(recording, at, kWindow) > 300;
  }
  int after = 0, after_with_tone = 0;
  double lowest_share = 1;
  for (size_t at = change + kRate; at + kWindow < end; at += kWindow) {
    ++after;
    double share = ToneShare(recording, at, kWindow, kSongHz, kRate);
    lowest_share = std::min(lowest_share, share);
    after_with_tone += share > 0.8 && Rms(recording, at, kWindow) > 1000;
  }
  EXPECT_GT(audible_before, 0) << "the tune is heard before the change";
  EXPECT_EQ(before_with_tone, 0) << "the song before the tune change";
  EXPECT_GE(after, 10);
  EXPECT_EQ(after_with_tone, after) << "lowest share of the song's tone " << lowest_share;
  std::printf(
      "[ sound    ] before the change: %d of %d quarter seconds audible, %d with the song; "
      "after: %d of %d with the song (lowest tone share %.3f); run %.1f s\n",
      audible_before, before, before_with_tone, after_with_tone, after, lowest_share, run_s);
}

// ---- packing -----------------------------------------------------------------

uint64_t Le(const std::vector<uint8_t>& bytes, size_t at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

bool Contains(const std::vector<uint8_t>& haystack, size_t from,
              const std::vector<uint8_t>& needle) {
  return std::search(haystack.begin() + from, haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

TEST_F(GreetingShow, PackedByTheShippedProgramItPlaysTheSameGreeting) {
  const std::string packed = folder_.Path("for-robin");
  std::string output;
  ASSERT_EQ(RunCommand({ShippedPath(), "--pack", greeting_, "-o", packed}, 30000, &output), 0)
      << output;
  struct stat info {};
  ASSERT_EQ(stat(packed.c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IXUSR, 0u) << "the packed file can be run";

  // The player the program carries (built beside it), then the payload, then
  // the trailer that says where the payload lies.
  const std::string shipped = ShippedPath();
  const std::vector<uint8_t> program =
      ReadAll(shipped.substr(0, shipped.rfind('/') + 1) + "greeting-show-player");
  const std::vector<uint8_t> bytes = ReadAll(packed);
  ASSERT_GT(program.size(), 0u);
  ASSERT_GT(bytes.size(), program.size() + 40);
  ASSERT_TRUE(std::equal(program.begin(), program.end(), bytes.begin()));
  const size_t trailer = bytes.size() - 40;
  EXPECT_EQ(std::string(bytes.begin() + trailer + 32, bytes.end()), "GSPACK\r\n");
  const uint64_t payload_offset = Le(bytes, trailer + 8, 8);
  const uint64_t payload_length = Le(bytes, trailer + 16, 8);
  EXPECT_EQ(payload_offset, program.size());
  EXPECT_EQ(program.size() + payload_length + 40, bytes.size());
  // It carries the greeting text and every picture as they are, and the MP3
  // song as the samples it plays (in their compact packed form), so the
  // player needs no decoder.
  uint64_t named = 0;
  for (const char* name : {"greeting.toml", "cards/one.png", "cards/two.png", "cards/three.jpg",
                           "cards/four.png", "friend.jpg"}) {
    std::vector<uint8_t> file = ReadAll(folder_.Path(name));
    named += file.size();
    EXPECT_TRUE(Contains(bytes, program.size(), file)) << name << " is not in the payload";
  }
  EXPECT_FALSE(Contains(bytes, program.size(), ReadAll(folder_.Path("song.mp3"))));
  EXPECT_TRUE(Contains(bytes, program.size(), {'G', 'S', 'P', 'C', 'M', '1', '\r', '\n'}));
  EXPECT_GE(payload_length, named);
  std::printf("[ packed   ] program %zu bytes + payload %llu bytes (files %llu) + 40 = %zu\n",
              program.size(), static_cast<unsigned long long>(payload_length),
              static_cast<unsigned long long>(named), bytes.size());

  // Started with no arguments it plays the greeting: once the cards are
  // drawn (about a minute in, at real speed), its boxes show the greeting's pictures.
  {
    ShowProcess show(packed, 1.0, "packed");
    ASSERT_TRUE(show.started());
    std::string report;
    EXPECT_TRUE(WatchForTheGreetingsBoxes(show, 100000, "packed-cards", &report)) << report << "\n"
                                                                                  << show.Log();
    std::printf("[ packed   ] boxes %s\n", report.c_str());
  }

  // A damaged payload is refused before any window appears.
  std::vector<uint8_t> damaged = bytes;
  damaged[program.size() + payload_length / 2] ^= 0x20;
  const std::string broken = folder_.Path("broken");
  {
    std::ofstream out(broken, std::ios::binary);
    out.write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
  }
  ASSERT_EQ(chmod(broken.c_str(), 0755), 0);
  ShowProcess show(broken, 1.0, "packed-broken");
  bool window = false;
  while (show.Running()) {
    window = window || FindShowWindow() != 0;
    Sleep(5);
  }
  int status = show.Wait(10000);
  EXPECT_TRUE(ExitedWith(status, 2)) << status << "\n" << show.Log();
  EXPECT_NE(show.Log().find(broken + ": the packed greeting is damaged"), std::string::npos)
      << show.Log();
  EXPECT_FALSE(window);
}

}  // namespace
}  // namespace gs::test
