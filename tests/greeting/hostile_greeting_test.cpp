// Greetings made to hurt whoever checks, plays or packs them: keys and
// nesting deep enough to exhaust the parser's stack, names and values that
// would drive the terminal, names that reach the receiver's other files,
// pictures whose headers claim sizes past any integer, and sounds that
// playback cannot take or that only other formats' parsers would read.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <limits>
#include <string>

#include "greeting/load.h"
#include "greeting/summary.h"
#include "media/audio_format.h"
#include "media/picture_size.h"
#include "media/sound_decode.h"
#include "media/wave_format.h"
#include "tests/greeting/greeting_fixtures.h"

namespace gs {
namespace {

using test::Bytes;

std::string Repeat(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

const std::string kKnownKeys =
    "(known keys: message, marks, closing_seconds, text_colour, cards, centrepiece, intro_tune, "
    "song)";

struct Case {
  const char* what;
  std::string text;
  std::vector<std::string> lines;  // empty: the greeting loads
};

class HostileGreeting : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("cake.png", test::Png(16, 16));
    outside_.Write("secret.png", test::Png(8, 8));
  }

  // Loads `text` as g.toml; problem lines come back without the folder.
  GreetingLoad Load(const std::string& text) {
    GreetingLoad load = LoadGreetingFile(folder_.Write("g.toml", text));
    for (std::string& line : load.problems) {
      if (line.rfind(folder_.path() + "/", 0) == 0) line.erase(0, folder_.path().size() + 1);
    }
    return load;
  }

  void ExpectLoads(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const GreetingLoad result = Load(c.text);
      EXPECT_EQ(result.problems, c.lines);
      EXPECT_EQ(result.greeting.has_value(), c.lines.empty());
    }
  }

  test::TempFolder folder_;
  test::TempFolder outside_;
};

// Without the check the first case ends the process with SIGSEGV.
TEST_F(HostileGreeting, DeepKeysAndNestingAreRefusedBeforeParsing) {
  const std::string deep = Repeat("a.", 40) + "a";
  const std::string too_deep = "this key has more than 32 dotted parts; a greeting's keys have one";
  const std::vector<Case> cases = {
      {"150,000 dotted parts", Repeat("a.", 150000) + "a = 1\n", {"g.toml:1:1: " + too_deep}},
      {"a deep table header", "message = \"hi\"\n[" + deep + "]\n", {"g.toml:2:2: " + too_deep}},
      {"an array of tables", "[[" + deep + "]]\n", {"g.toml:1:3: " + too_deep}},
      {"after an empty inline table", "x = {}\n" + deep + " = 1\n", {"g.toml:2:1: " + too_deep}},
      {"inside an inline table", "x = { y = 1, " + deep + " = 1 }\n",
       {"g.toml:1:14: " + too_deep}},
      {"quoted parts", "\"a\".'b'." + deep + " = 1\n", {"g.toml:1:1: " + too_deep}},
      {"after a multi-line string full of quotes and brackets",
       "message = \"\"\"[{\\\"\"\n'#\"\"\"\"\n" + deep + " = 1\n", {"g.toml:3:1: " + too_deep}},
      {"arrays 33 deep", "cards = " + Repeat("[", 33) + Repeat("]", 33) + "\n",
       {"g.toml:1:41: arrays and inline tables are nested more than 32 deep here; a greeting "
        "needs two at most"}},
      {"32 parts are the parser's to judge", Repeat("a.", 31) + "a = 1\n",
       {"g.toml:1:1: unknown key \"a\" " + kKnownKeys}},
      {"dots and brackets in strings, comments and values",
       "message = \"" + Repeat("a.[{", 40) + "\" # " + Repeat(".[", 40) + "\nclosing_seconds = 5\n" +
           "text_colour = '#" + Repeat(".", 1) + "' # '" + Repeat(".", 40) + "\n",
       {"g.toml:3:15: text_colour must be \"#RRGGBB\" (six hexadecimal digits), not \"#.\""}},
      {"a real greeting", "message = \"Happy birthday!\"\ncards = [\"cake.png\", \"cake.png\", "
                          "\"cake.png\", \"cake.png\"]\n",
       {}},
  };
  ExpectLoads(cases);
}

// A greeting file's own name and everything it quotes reach the terminal
// escaped: no byte below 0x20 and no DEL in any line.
TEST_F(HostileGreeting, QuotesNamesKeysAndValuesSafely) {
  const std::string missing = " cannot be read: No such file or directory";
  const std::vector<Case> cases = {
      {"a title change in a file name", "centrepiece = \"\\u001b]0;owned\\u0007.png\"\n",
       {"g.toml:1:15: centrepiece \"\\x1B]0;owned\\x07.png\"" + missing}},
      {"a screen clear as a key", "\"\\u001b[2J\" = 1\n",
       {"g.toml:1:1: unknown key \"\\x1B[2J\" " + kKnownKeys}},
      {"a screen clear as a colour", "text_colour = \"\\u001b[2J\"\n",
       {"g.toml:1:15: text_colour must be \"#RRGGBB\" (six hexadecimal digits), not "
        "\"\\x1B[2J\""}},
      {"a C1 control, a line break and a reversal in a name",
       "song = \"\\u009b2J\\n\\u202egnp.wav\"\n",
       {"g.toml:1:8: song \"\\u009B2J\\n\\u202Egnp.wav\"" + missing}},
  };
  ExpectLoads(cases);

  const std::string name = folder_.Write("evil\x1b[2J\xff\x7f.toml", std::string("x = 1\n"));
  const GreetingLoad load = LoadGreetingFile(name);
  ASSERT_EQ(load.problems.size(), 1u);
  EXPECT_EQ(load.problems[0],
            folder_.path() + "/evil\\x1B[2J\\xFF\\x7F.toml:1:1: unknown key \"x\" " + kKnownKeys);
  for (const std::string& line : load.problems) {
    for (char c : line) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << line;
  }

  // --check's summary of a good greeting quotes the names it lists too.
  folder_.Write("c\x1b[2J.png", test::Png(16, 16));
  const GreetingLoad good = Load("centrepiece = \"c\\u001b[2J.png\"\n");
  ASSERT_TRUE(good.greeting.has_value());
  const std::string summary = DescribeGreeting(*good.greeting, "g\x1b.toml");
  EXPECT_EQ(summary.find('\x1b'), std::string::npos) << summary;
  EXPECT_NE(summary.find("g\\x1B.toml: ok"), std::string::npos) << summary;
  EXPECT_NE(summary.find("centrepiece: c\\x1B[2J.png (16x16 PNG)"), std::string::npos) << summary;
}

// Absolute names and links that leave the folder are refused where they are
// written; names that climb out in so many words stay allowed.
TEST_F(HostileGreeting, FilesOutsideTheFolderOnlyByTheirWrittenName) {
  ASSERT_EQ(symlink(outside_.Path("secret.png").c_str(), folder_.Path("link.png").c_str()), 0);
  ASSERT_EQ(symlink(outside_.path().c_str(), folder_.Path("pics").c_str()), 0);
  ASSERT_EQ(symlink("cake.png", folder_.Path("alias.png").c_str()), 0);
  const std::string absolute = outside_.Path("secret.png");
  const std::string climbing = "../" + outside_.path().substr(outside_.path().rfind('/') + 1) +
                               "/secret.png";
  const std::string link_out = "leads out of the greeting's folder through a symbolic link";
  const std::vector<Case> cases = {
      {"an absolute name", "centrepiece = \"" + absolute + "\"\n",
       {"g.toml:1:15: centrepiece \"" + absolute +
        "\" is an absolute name; a greeting names its files relative to its own folder"}},
      {"a link to a file outside", "centrepiece = \"link.png\"\n",
       {"g.toml:1:15: centrepiece \"link.png\" " + link_out}},
      {"a link to a folder outside", "centrepiece = \"pics/secret.png\"\n",
       {"g.toml:1:15: centrepiece \"pics/secret.png\" " + link_out}},
      {"a name that climbs out", "centrepiece = \"" + climbing + "\"\n", {}},
      {"a link inside the folder", "centrepiece = \"alias.png\"\n", {}},
  };
  ExpectLoads(cases);
}

TEST(HostilePictures, PixelCountsCannotOverflow) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    int64_t width, height, pixels;
  } cases[] = {
      {3, 4, 12},           {0, 5, 0},    {-1, 5, 0}, {5, -1, 0}, {4294967295, 4294967295, kMax},
      {kMax, 2, kMax},      {kMax, 1, kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PixelCount(c.width, c.height), c.pixels) << c.width << " x " << c.height;
  }
}

// A PNG header claiming 4294967295 x 4294967295: the product does not fit
// in 64 bits, and the picture is refused for its size, not mistaken for a
// small one.
TEST_F(HostileGreeting, HeadersClaimingHugeSizesAreTooLarge) {
  Bytes png = test::Png(1, 1);
  for (size_t at : {16, 17, 18, 19, 20, 21, 22, 23}) png[at] = 0xFF;
  folder_.Write("huge.png", png);
  EXPECT_EQ(Load("centrepiece = \"huge.png\"\n").problems,
            std::vector<std::string>{
                "g.toml:1:15: centrepiece \"huge.png\" is 4294967295x4294967295 pixels; a "
                "picture may have at most 16777216 pixels (16 Mpx)"});
}

// Why the sound cannot be played; empty when it can.
std::string Problem(const Bytes& bytes) {
  const Result<DecodedSound> sound = DecodeSound(bytes.data(), bytes.size());
  return sound ? std::string() : sound.reason();
}

Bytes WaveWith(uint32_t rate, uint16_t channels) {
  Bytes wave = test::Wave16(8000, 1, 0.1);
  test::SetLe32(wave, 24, rate);
  wave[22] = static_cast<uint8_t>(channels);
  wave[23] = static_cast<uint8_t>(channels >> 8);
  return wave;
}

// One rule for what is playable: what --check passes, the player takes.
TEST(HostileSounds, WavesThePlayerCannotTakeAreRefusedByTheCheck) {
  const struct {
    const char* what;
    Bytes wave;
    const char* problem;  // empty: playable
  } cases[] = {
      {"a million samples a second", WaveWith(1000000, 1),
       "has a sample rate of 1000000 Hz; it must lie between 4000 and 192000 Hz"},
      {"three thousand a second", WaveWith(3000, 1),
       "has a sample rate of 3000 Hz; it must lie between 4000 and 192000 Hz"},
      {"200 channels", WaveWith(8000, 200), "has 200 channels; at most 8 can be played"},
      {"192 kHz in 8 channels", WaveWith(192000, 8), ""},
      {"4 kHz mono", WaveWith(4000, 1), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Problem(c.wave), c.problem);
    const audio::PcmFormat format =
        audio::FormatOfWave(ReadWaveLayout(c.wave.data(), c.wave.size()));
    EXPECT_EQ(format.playable(), std::string(c.problem).empty());
  }
}

// libsndfile reads some thirty formats; only FLAC, Ogg Vorbis and MP3 are
// handed to it, so none of its other parsers sees a greeting's bytes.
TEST(HostileSounds, OnlyTheAcceptedFormatsReachTheDecodingLibrary) {
  const std::vector<float> tone = test::Sine(440, 8000, 1, 0.1);
  const std::string not_a_sound = "is not a WAV, MIDI, FLAC, Ogg Vorbis or MP3 sound";
  Bytes id3_aiff = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
  const Bytes aiff = test::EncodeSound(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 8000, 1, tone);
  id3_aiff.insert(id3_aiff.end(), aiff.begin(), aiff.end());
  const struct {
    const char* what;
    int format;
    std::string problem;
  } cases[] = {
      {"VOC", SF_FORMAT_VOC | SF_FORMAT_PCM_16, not_a_sound},
      {"IRCAM", SF_FORMAT_IRCAM | SF_FORMAT_PCM_16, not_a_sound},
      {"NIST Sphere", SF_FORMAT_NIST | SF_FORMAT_PCM_16, not_a_sound},
      {"PAF", SF_FORMAT_PAF | SF_FORMAT_PCM_16, not_a_sound},
      {"8SVX", SF_FORMAT_SVX | SF_FORMAT_PCM_16, not_a_sound},
      {"MAT5", SF_FORMAT_MAT5 | SF_FORMAT_PCM_16, not_a_sound},
      {"W64", SF_FORMAT_W64 | SF_FORMAT_PCM_16,
       "is a sound in the RF64 or W64 format; this program plays WAV, MIDI, FLAC, Ogg Vorbis and "
       "MP3"},
      {"AU", SF_FORMAT_AU | SF_FORMAT_PCM_16,
       "is a sound in the AU format; this program plays WAV, MIDI, FLAC, Ogg Vorbis and MP3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = test::EncodeSound(c.format, 8000, 1, tone);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(Problem(bytes), c.problem);
  }
  // An ID3 tag must be followed by an MPEG frame, not by another format.
  EXPECT_EQ(Problem(id3_aiff),
            "is a damaged or unsupported MP3 file");
}

}  // namespace
}  // namespace gs

namespace gs {
namespace {

// A packed copy's greeting text keeps the greeting file's limits: without
// them the first one crashes the copy on every start.
TEST(HostilePayload, APackedGreetingKeepsTheFileLimits) {
  const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  const struct {
    const char* what;
    Bytes greeting;
    std::string line;
  } cases[] = {
      {"150,000 dotted parts", text(Repeat("a.", 150000) + "a = 1\n"),
       "gift:1:1: this key has more than 32 dotted parts; a greeting's keys have one"},
      {"a text over 1 MiB", text("# " + std::string(kMaxGreetingFileBytes, '.') + "\n"),
       "gift: the packed greeting is larger than 1 MiB; pack it again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Payload payload;
    payload.entries.push_back({kPackedGreetingName, c.greeting});
    const GreetingLoad load = LoadGreetingFromPayload(payload, "gift");
    EXPECT_FALSE(load.greeting.has_value());
    EXPECT_EQ(load.problems, std::vector<std::string>{c.line});
  }
}

}  // namespace
}  // namespace gs
