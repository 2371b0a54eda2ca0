// Greeting files: every kind of mistake gives its own line naming the file,
// the place and the problem, all problems at once; good greetings load with
// their pictures and sounds checked, and --check describes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "media/wave_format.h"
#include "greeting/load.h"
#include "greeting/summary.h"
#include "tests/greeting/greeting_fixtures.h"

namespace gs {
namespace {

using test::Bytes;

// Returns a copy of `bytes` with `value` written little-endian at offset `at`, so a fixture's
// header can be rewritten without touching its data; nested calls set two fields, for example the
// BMP width at offset 18 and height at offset 22.
Bytes WithLe32(Bytes bytes, size_t at, uint32_t value) {
  test::SetLe32(bytes, at, value);
  return bytes;
}

// Writes the most significant byte first, which is the byte order PNG uses: i = 0 shifts by 24, so
// 5000 (0x1388) becomes 00 00 13 88. The PNG width sits at offset 16 and the height at 20, just
// after the signature and the IHDR chunk's length and type.
Bytes WithBe32(Bytes bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  return bytes;
}

// Writes the low byte and then the high byte. GIF keeps its logical screen width at offset 6 and
// height at 8; PCX keeps its inclusive maximum x and y at offsets 8 and 10.
Bytes WithLe16(Bytes bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  return bytes;
}

// A JPEG whose frame header claims 5000 x 5000 pixels.
Bytes BigJpeg() {
  // Starts from a real 8 x 8 grey JPEG and finds the first baseline frame marker FF C0. After that
  // marker come a 2-byte length and a 1-byte precision, so the height is at at+5 and the width at
  // at+7, both big-endian (5000 >> 8 = 19, 5000 & 0xFF = 136). The bound at + 9 < size keeps at+8
  // inside the buffer. The search starts at 2, past the FF D8 start marker.
  Bytes jpeg = test::EncodeJpeg(8, 8, Bytes(8 * 8 * 3, 90), 80);
  for (size_t at = 2; at + 9 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xC0) {
      for (size_t field : {at + 5, at + 7}) {
        jpeg[field] = 5000 >> 8;
        jpeg[field + 1] = 5000 & 0xFF;
      }
      break;
    }
  }
  return jpeg;
}

// Keeps the first `keep` bytes of the copy. For Png(8, 8) cut to 40, the 8-byte signature and the
// 25-byte IHDR chunk survive, so the header reads but the image data is gone.
Bytes Cut(Bytes bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// A folder with a picture and a sound of every kind, good and bad.
class GreetingFiles : public ::testing::Test {
 protected:
  // Gives each test a fresh folder holding good files, damaged files and files whose headers lie,
  // so every case can name them by a path relative to the greeting file.
  void SetUp() override {
    folder_.Write("pics/card.png", test::Png(40, 30));
    folder_.Write("pics/card.gif", test::Gif(20, 10));
    folder_.Write("cake.png", test::Png(64, 64));
    // Text saved under a picture's extension, to show that the loader judges files by their
    // content and not by their names.
    folder_.Write("bad.png", std::string("not a picture at all\n"));
    folder_.Write("broken.png", Cut(test::Png(8, 8), 40));
    // Headers claiming 5000 x 5000 pixels over almost no data.
    test::BmpSpec bmp;
    // A one-pixel BMP keeps the file tiny, so the 5000 x 5000 claim in its header can only be
    // refused from the header alone.
    bmp.pixels = {0x808080};
    folder_.Write("big.bmp", WithLe32(WithLe32(test::WriteBmp(bmp), 18, 5000), 22, 5000));
    folder_.Write("big.png", WithBe32(WithBe32(test::Png(1, 1), 16, 5000), 20, 5000));
    folder_.Write("big.gif", WithLe16(WithLe16(test::Gif(2, 2), 6, 5000), 8, 5000));
    folder_.Write("big.jpg", BigJpeg());
    test::PcxSpec pcx;
    pcx.pixels = {1};
    // PCX stores inclusive maxima with minima of zero, so 4999 means 5000 pixels, which matches
    // the 5000x5000 expected in the problem line.
    folder_.Write("big.pcx", WithLe16(WithLe16(test::WritePcx(pcx), 8, 4999), 10, 4999));
    folder_.Write("tune.wav", test::Wave16(8000, 1, 0.25));
    folder_.Write("song.mp3", test::Mp3(22050, 2, 1.0));
    // At 61 seconds the FLAC is long enough to be described as 1:01; tune.wav lasts 0.25 s and is
    // described as 0:00.
    folder_.Write("song.flac", test::Flac(16000, 1, 61.0));
    folder_.Write("song.ogg", test::OggVorbis(44100, 2, 2.5));
    folder_.Write("tune.mid", test::Midi());
    // Text under an MP3 name: the sound check must refuse it although the extension is a sound's.
    folder_.Write("noise.mp3", std::string("this is not music\n"));
  }

  // Loads `text` as g.toml; problem lines come back without the folder.
  GreetingLoad Load(const std::string& text) {
    // Writes `text` to g.toml and then loads it. The rfind(..., 0) == 0 test is a starts-with
    // check: only lines beginning with "<folder>/" lose that prefix, and any other line is kept as
    // it is.
    GreetingLoad load = LoadGreetingFile(folder_.Write("g.toml", text));
    for (std::string& line : load.problems) {
      if (line.rfind(folder_.path() + "/", 0) == 0) line.erase(0, folder_.path().size() + 1);
    }
    return load;
  }

  // A fresh temporary folder for each test, so the files written by one test are never seen by
  // another.
  test::TempFolder folder_;
};

// One refused greeting: `what` labels the case in failure output, and `lines` holds every expected
// problem line, in order.
struct BadGreeting {
  const char* what;
  std::string text;
  std::vector<std::string> lines;
};

// The list of keys added when an unknown key is too far from every known key to suggest one.
const std::string kKnownKeys =
    "(known keys: message, marks, closing_seconds, text_colour, cards, centrepiece, intro_tune, "
    "song)";

TEST_F(GreetingFiles, EachMistakeGivesItsOwnLine) {
  // Columns point at the start of the offending key or value: in "closing_seconds = 601" the value
  // begins at column 19, and cards[2] at column 27 is the second element, counted from 1.
  const BadGreeting cases[] = {
      {"a string left open",
       "message = \"hi\n",
       {"g.toml:1:14: TOML syntax: Error while parsing string: unescaped control characters other "
        "than TAB (U+0009) are explicitly prohibited"}},
      {"a key given twice",
       "marks = true\nmarks = false\n",
       {"g.toml:2:9: TOML syntax: Error while parsing key-value pair: cannot redefine existing "
        "boolean 'marks'"}},
      {"bytes that are not UTF-8",
       "message = \"caf\xE9\"\n",
       {"g.toml:1:14: TOML syntax: Encountered invalid utf-8 sequence"}},
      {"a character toml++ 3.3 once took for unreachable",
       "song = \xEF\xBB\xBE\n",
       {"g.toml:1:8: TOML syntax: Error while parsing value: could not determine value type"}},
      {"a misspelt key",
       "mesage = \"hi\"\n",
       {"g.toml:1:1: unknown key \"mesage\" (did you mean \"message\"?)"}},
      {"the American spelling",
       "text_color = \"#FF0000\"\n",
       {"g.toml:1:1: unknown key \"text_color\" (did you mean \"text_colour\"?)"}},
      {"part of a key",
       "\n  closing = 5\n",
       {"g.toml:2:3: unknown key \"closing\" (did you mean \"closing_seconds\"?)"}},
      {"a key like no other",
       "flowers = 3\n",
       {"g.toml:1:1: unknown key \"flowers\" " + kKnownKeys}},
      {"an unknown table",
       "[extras]\nmessage = \"x\"\n",
       {"g.toml:1:2: unknown key \"extras\" " + kKnownKeys}},
      {"marks as text",
       "marks = \"no\"\n",
       {"g.toml:1:9: marks must be true or false, not a string"}},
      {"a message table",
       "[message]\ntext = \"x\"\n",
       {"g.toml:1:1: message must be a string, not a table"}},
      {"seconds as a fraction",
       "closing_seconds = 2.5\n",
       {"g.toml:1:19: closing_seconds must be a whole number of seconds, not a floating-point "
        "number"}},
      {"too many seconds",
       "closing_seconds = 601\n",
       {"g.toml:1:19: closing_seconds must lie between 0 and 600, not 601"}},
      {"negative seconds",
       "closing_seconds = -1\n",
       {"g.toml:1:19: closing_seconds must lie between 0 and 600, not -1"}},
      {"a colour by name",
       "text_colour = \"red\"\n",
       {"g.toml:1:15: text_colour must be \"#RRGGBB\" (six hexadecimal digits), not \"red\""}},
      {"a short colour",
       "text_colour = \"#FFF\"\n",
       {"g.toml:1:15: text_colour must be \"#RRGGBB\" (six hexadecimal digits), not \"#FFF\""}},
      {"a colour as a number",
       "text_colour = 0xFF0000\n",
       {"g.toml:1:15: text_colour must be a string \"#RRGGBB\", not an integer"}},
      {"three cards",
       "cards = [\"pics/card.png\", \"pics/card.png\", \"pics/card.png\"]\n",
       {"g.toml:1:9: cards must list exactly 4 pictures, not 3"}},
      {"one card as a string",
       "cards = \"pics/card.png\"\n",
       {"g.toml:1:9: cards must be an array of four picture files, not a string"}},
      {"a card that is a number",
       "cards = [\"pics/card.png\", 7, \"pics/card.png\", \"cake.png\"]\n",
       {"g.toml:1:27: cards[2] must be a picture file, not an integer"}},
      {"an empty file name", "song = \"\"\n", {"g.toml:1:8: song is empty; it must name a file"}},
      {"a missing picture",
       "centrepiece = \"nowhere.png\"\n",
       {"g.toml:1:15: centrepiece \"nowhere.png\" cannot be read: No such file or directory"}},
      {"a folder for a sound",
       "song = \"pics\"\n",
       {"g.toml:1:8: song \"pics\" is a folder, not a file"}},
      {"text for a picture",
       "centrepiece = \"bad.png\"\n",
       {"g.toml:1:15: centrepiece \"bad.png\" is not a GIF, BMP, PNG, JPEG, PCX or ICO picture"}},
      {"a cut PNG",
       "centrepiece = \"broken.png\"\n",
       {"g.toml:1:15: centrepiece \"broken.png\" is a damaged or unsupported PNG picture"}},
      {"a huge BMP",
       "centrepiece = \"big.bmp\"\n",
       {"g.toml:1:15: centrepiece \"big.bmp\" is 5000x5000 pixels; a picture may have at most "
        "16777216 pixels (16 Mpx)"}},
      {"a huge PNG card",
       "cards = [\"pics/card.png\", \"pics/card.gif\", \"pics/card.png\", \"big.png\"]\n",
       {"g.toml:1:61: cards[4] \"big.png\" is 5000x5000 pixels; a picture may have at most "
        "16777216 pixels (16 Mpx)"}},
      {"huge pictures of the other kinds",
       "centrepiece = \"big.gif\"\ncards = [\"big.jpg\", \"big.pcx\", \"cake.png\", "
       "\"cake.png\"]\n",
       {"g.toml:1:15: centrepiece \"big.gif\" is 5000x5000 pixels; a picture may have at most "
        "16777216 pixels (16 Mpx)",
        "g.toml:2:10: cards[1] \"big.jpg\" is 5000x5000 pixels; a picture may have at most "
        "16777216 pixels (16 Mpx)",
        "g.toml:2:21: cards[2] \"big.pcx\" is 5000x5000 pixels; a picture may have at most "
        "16777216 pixels (16 Mpx)"}},
      {"text for a sound",
       "song = \"noise.mp3\"\n",
       {"g.toml:1:8: song \"noise.mp3\" is not a WAV, MIDI, FLAC, Ogg Vorbis or MP3 sound"}},
      {"a picture for a sound",
       "intro_tune = \"cake.png\"\n",
       {"g.toml:1:14: intro_tune \"cake.png\" is not a WAV, MIDI, FLAC, Ogg Vorbis or MP3 sound"}},
      {"a message one character too long",
       "message = \"" + std::string(2001, 'x') + "\"\n",
       {"g.toml:1:11: message has 2001 characters; at most 2000 are allowed"}},
      {"everything wrong at once",
       "song = \"noise.mp3\"\nmesage = \"hi\"\ncards = [\"a.png\", \"b.png\", \"c.png\", "
       "\"d.png\"]\n"
       "marks = 0\ncentrepiece = \"pics/card.png\"\n",
       {"g.toml:1:8: song \"noise.mp3\" is not a WAV, MIDI, FLAC, Ogg Vorbis or MP3 sound",
        "g.toml:2:1: unknown key \"mesage\" (did you mean \"message\"?)",
        "g.toml:3:10: cards[1] \"a.png\" cannot be read: No such file or directory",
        "g.toml:3:19: cards[2] \"b.png\" cannot be read: No such file or directory",
        "g.toml:3:28: cards[3] \"c.png\" cannot be read: No such file or directory",
        "g.toml:3:37: cards[4] \"d.png\" cannot be read: No such file or directory",
        "g.toml:4:9: marks must be true or false, not an integer"}},
  };
  // The whole vector is compared, so a case fails on any extra, missing or reordered line. Any
  // problem at all means that no greeting is given.
  for (const BadGreeting& c : cases) {
    SCOPED_TRACE(c.what);
    const GreetingLoad load = Load(c.text);
    EXPECT_FALSE(load.greeting.has_value());
    EXPECT_EQ(load.problems, c.lines);
  }
}

TEST_F(GreetingFiles, TheGreetingFileItselfMustBeASmallReadableFile) {
  // LoadGreetingFile is called directly here rather than through Load, so each problem line begins
  // with the full path.
  EXPECT_EQ(LoadGreetingFile(folder_.Path("none.toml")).problems,
            std::vector<std::string>{folder_.Path("none.toml") +
                                     ": cannot be read: No such file or directory"});
  EXPECT_EQ(LoadGreetingFile(folder_.Path("pics")).problems,
            std::vector<std::string>{folder_.Path("pics") + ": is a folder, not a file"});
  const std::string large = folder_.Write("large.toml", std::string("# nothing\n"));
  // truncate grows the file sparsely to one byte past kMaxGreetingFileBytes, just enough to be
  // refused for size without its content ever being read.
  ASSERT_EQ(truncate(large.c_str(), kMaxGreetingFileBytes + 1), 0);
  EXPECT_EQ(LoadGreetingFile(large).problems,
            std::vector<std::string>{
                large + ": is larger than 1 MiB; a greeting file holds only a few settings"});
}

// Sparse files: large to the program, nothing on the disk.
TEST_F(GreetingFiles, FilesTogetherMayNotExceedWhatAPackedGreetingCarries) {
  // 150 << 20 is 150 MiB and 300 << 20 is 300 MiB, both held sparsely. Past "RIFF" they are all
  // zero bytes, so as sounds they are refused.
  const std::string half = folder_.Write("half.wav", std::string("RIFF"));
  ASSERT_EQ(truncate(half.c_str(), 150 << 20), 0);
  const std::string huge = folder_.Write("huge.wav", std::string("RIFF"));
  ASSERT_EQ(truncate(huge.c_str(), 300 << 20), 0);
  const std::string over =
      "brings the greeting and its files to more than 256 MiB, more than a greeting may carry";
  // 300 MiB alone exceeds 256 MiB. The file that goes over the cap gets only the size line, with
  // no line about its format.
  EXPECT_EQ(Load("song = \"huge.wav\"\n").problems,
            std::vector<std::string>{"g.toml:1:8: song \"huge.wav\" " + over});
  // Each half fits; both together do not. The same file named twice counts once.
  EXPECT_EQ(
      Load("intro_tune = \"half.wav\"\nsong = \"./half.wav\"\n").problems,
      (std::vector<std::string>{
          "g.toml:1:14: intro_tune \"half.wav\" is not a WAV, MIDI, FLAC, Ogg Vorbis or MP3 sound",
          "g.toml:2:8: song \"./half.wav\" is not a WAV, MIDI, FLAC, Ogg Vorbis or MP3 sound"}));
  const std::string other = folder_.Write("other.wav", std::string("RIFF"));
  ASSERT_EQ(truncate(other.c_str(), 150 << 20), 0);
  // Two different 150 MiB files add up to 300 MiB. The first still fits, and the second, named
  // later, is the one that goes over the cap.
  EXPECT_EQ(
      Load("intro_tune = \"half.wav\"\nsong = \"other.wav\"\n").problems,
      (std::vector<std::string>{
          "g.toml:1:14: intro_tune \"half.wav\" is not a WAV, MIDI, FLAC, Ogg Vorbis or MP3 sound",
          "g.toml:2:8: song \"other.wav\" " + over}));
}

TEST_F(GreetingFiles, AnEmptyFileIsTheStandardShow) {
  // An empty file and a file with only comments and blank lines both give every setting its
  // default, with marks on and no song.
  for (const char* text : {"", "# just a comment\n\n"}) {
    const GreetingLoad load = Load(text);
    ASSERT_TRUE(load.greeting) << (load.problems.empty() ? "" : load.problems[0]);
    const Greeting& g = *load.greeting;
    EXPECT_FALSE(g.message);
    EXPECT_TRUE(g.marks);
    EXPECT_EQ(g.closing_seconds, 0);
    EXPECT_FALSE(g.text_colour);
    EXPECT_TRUE(g.cards.empty());
    EXPECT_FALSE(g.centrepiece || g.intro_tune || g.song);
    EXPECT_EQ(DescribeGreeting(g, "g.toml"),
              "g.toml: ok, the standard show (nothing changed)\n"
              "message: standard\n"
              "marks: standard\n"
              "closing_seconds: standard\n"
              "text_colour: standard\n"
              "cards: standard\n"
              "centrepiece: standard\n"
              "intro_tune: standard\n"
              "song: none (standard)\n");
  }
}

TEST_F(GreetingFiles, AFullGreetingLoadsEverythingItNames) {
  // The message's \n escape splits it into two lines, and its characters are counted per line:
  // "Happy birthday," has 15 and "Mum! 生日快乐" has 9, giving 24. The lower-case "#ff8800" is
  // accepted and described in upper case. "./pics/card.png" is described as written.
  const GreetingLoad load = Load(
      "# For Mum\n"
      "message = \"Happy birthday,\\nMum! 生日快乐\"\n"
      "marks = false\n"
      "closing_seconds = 30\n"
      "text_colour = \"#ff8800\"\n"
      "cards = [\"pics/card.png\", \"pics/card.gif\", \"./pics/card.png\", \"cake.png\"]\n"
      "centrepiece = \"cake.png\"\n"
      "intro_tune = \"tune.wav\"\n"
      "song = \"song.mp3\"\n");
  ASSERT_TRUE(load.greeting) << (load.problems.empty() ? "" : load.problems[0]);
  const Greeting& g = *load.greeting;
  ASSERT_TRUE(g.message);
  EXPECT_EQ(*g.message, (std::vector<std::string>{"Happy birthday,", "Mum! 生日快乐"}));
  EXPECT_EQ(g.message_characters, 24);
  EXPECT_FALSE(g.marks);
  EXPECT_EQ(g.closing_seconds, 30);
  ASSERT_TRUE(g.text_colour);
  EXPECT_EQ(g.text_colour->red, 0xFF);
  EXPECT_EQ(g.text_colour->green, 0x88);
  EXPECT_EQ(g.text_colour->blue, 0x00);

  ASSERT_EQ(g.cards.size(), 4u);
  EXPECT_EQ(g.cards[1].kind, PictureKind::kGif);
  const Bytes gif = test::Gif(20, 10);
  ASSERT_TRUE(g.cards[1].bytes);
  // A card keeps the picture file's bytes unchanged, with nothing converted.
  EXPECT_EQ(Bytes(g.cards[1].bytes->bytes(), g.cards[1].bytes->bytes() + g.cards[1].bytes->length),
            gif);
  // The tune is the WAV file itself; the song is MP3 decoded to a WAV playback accepts.
  ASSERT_TRUE(g.intro_tune && g.intro_tune->bytes);
  EXPECT_EQ(Bytes(g.intro_tune->bytes->bytes(),
                  g.intro_tune->bytes->bytes() + g.intro_tune->bytes->length),
            test::ReadAll(folder_.Path("tune.wav")));
  ASSERT_TRUE(g.song && g.song->bytes);
  // Unlike the tune, the song's bytes are not the MP3 file: it is decoded and must pass the WAV
  // layout check that playback uses.
  EXPECT_TRUE(ReadWaveLayout(g.song->bytes->bytes(), g.song->bytes->length).ok());

  EXPECT_EQ(DescribeGreeting(g, "g.toml"),
            "g.toml: ok, changes the show as follows\n"
            "message: 2 lines, 24 characters\n"
            "marks: left out\n"
            "closing_seconds: countdown starts at 30\n"
            "text_colour: #FF8800\n"
            "cards: pics/card.png (40x30 PNG), pics/card.gif (20x10 GIF), ./pics/card.png (40x30 "
            "PNG), cake.png (64x64 PNG)\n"
            "centrepiece: cake.png (64x64 PNG)\n"
            "intro_tune: tune.wav (WAV, 0:00, 8000 Hz mono)\n"
            "song: song.mp3 (MP3, 0:01, decoded to 22050 Hz stereo)\n");
}

TEST_F(GreetingFiles, EverySoundKindLoadsAndIsDescribed) {
  const std::pair<const char*, const char*> sounds[] = {
      {"song.mp3", "song: song.mp3 (MP3, 0:01, decoded to 22050 Hz stereo)"},
      {"song.flac", "song: song.flac (FLAC, 1:01, decoded to 16000 Hz mono)"},
      {"song.ogg", "song: song.ogg (Ogg Vorbis, 0:03, decoded to 44100 Hz stereo)"},
      {"tune.wav", "song: tune.wav (WAV, 0:00, 8000 Hz mono)"},
      {"tune.mid", "song: tune.mid (MIDI, 1 track)"},
  };
  // Each sound in turn is loaded alone as the song, and only its own line of the description is
  // looked for.
  for (const auto& [file, line] : sounds) {
    SCOPED_TRACE(file);
    const GreetingLoad load = Load(std::string("song = \"") + file + "\"\n");
    ASSERT_TRUE(load.greeting) << (load.problems.empty() ? "" : load.problems[0]);
    const std::string summary = DescribeGreeting(*load.greeting, "g.toml");
    EXPECT_NE(summary.find(std::string(line) + "\n"), std::string::npos) << summary;
  }
}

TEST_F(GreetingFiles, MessagesCountCharactersNotBytes) {
  std::string wide;
  // 2000 three-byte characters make 6000 bytes, yet they sit exactly at the 2000-character limit
  // that a 2001-character message goes over.
  for (int i = 0; i < 2000; ++i) wide += "祝";  // 3 bytes each
  GreetingLoad load = Load("message = \"" + wide + "\"\n");
  ASSERT_TRUE(load.greeting) << (load.problems.empty() ? "" : load.problems[0]);
  EXPECT_EQ(load.greeting->message_characters, 2000);

  // Line breaks split the message and are not counted; CR LF counts as one break.
  load = Load("message = \"\"\"\r\none\r\ntwo\n\nthree\"\"\"\n");
  ASSERT_TRUE(load.greeting) << (load.problems.empty() ? "" : load.problems[0]);
  EXPECT_EQ(*load.greeting->message, (std::vector<std::string>{"one", "two", "", "three"}));
  EXPECT_EQ(load.greeting->message_characters, 11);

  // A backslash at a line's end joins it to the next non-blank character.
  load = Load("message = \"\"\"\\\n  \xC2\xA7 yes\"\"\"\n");
  ASSERT_TRUE(load.greeting) << (load.problems.empty() ? "" : load.problems[0]);
  EXPECT_EQ(*load.greeting->message, std::vector<std::string>{"§ yes"});

  // 1999 x's, a line break and one y give 2000 characters. The break is not counted, so the
  // message sits at the limit rather than over it.
  load = Load("message = \"" + std::string(1999, 'x') + "\\n" + "y\"\n");
  ASSERT_TRUE(load.greeting) << (load.problems.empty() ? "" : load.problems[0]);
  EXPECT_EQ(load.greeting->message_characters, 2000);
}

}  // namespace
}  // namespace gs
