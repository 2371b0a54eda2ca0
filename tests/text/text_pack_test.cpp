// A packed greeting carries the fonts its texts need: packed here with a
// Devanagari and emoji message, it is read where a font configuration hides
// every font but one Latin face, and its letters, emoji and the canvas's Kai
// Chinese are all there. --check names what cannot be shown there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "greeting/pack.h"
#include "greeting/payload_archive.h"
#include "tests/support/child_process.h"

namespace gs {
namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class PackedFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/gs-packed-fonts-XXXXXX";
    dir_ = mkdtemp(dir);
    std::ofstream(dir_ + "/greeting.toml")
        << "message = \"जन्मदिन मुबारक हो 🎂 👍🏽 👨‍👩‍👧‍👦\"\n";
    // Only DejaVu Sans: no Devanagari, no emoji, no Chinese.
    std::filesystem::create_directories(dir_ + "/fonts");
    std::filesystem::create_symlink(kDejaVu, dir_ + "/fonts/DejaVuSans.ttf");
    std::ofstream(dir_ + "/fonts.conf")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
           "<fontconfig><dir>"
        << dir_ << "/fonts</dir><cachedir>" << dir_ << "/cache</cachedir></fontconfig>\n";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Runs a command with the hidden fonts (or the system's); its output.
  int Run(std::vector<std::string> argv, bool hidden, std::string* output) {
    test::ChildSpec spec;
    spec.argv = std::move(argv);
    if (hidden) spec.env = {{"FONTCONFIG_FILE", dir_ + "/fonts.conf"}, {"FONTCONFIG_PATH", dir_}};
    return test::RunChild(spec, 120000, output);
  }

  std::map<std::string, std::string> Probe(const std::string& mode) {
    std::string output;
    EXPECT_EQ(Run({GS_TEXT_PROBE_PATH, dir_ + "/packed", mode}, true, &output), 0) << output;
    std::map<std::string, std::string> values;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
      if (size_t eq = line.find('='); eq != std::string::npos)
        values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
  }

  std::string dir_;
};

TEST_F(PackedFonts, WhereTheFontsAreHiddenThePackedGreetingBringsItsOwn) {
  std::string output;
  ASSERT_EQ(Run({GS_PROGRAM_PATH, "--pack", dir_ + "/greeting.toml", "-o", dir_ + "/packed"},
                false, &output),
            0)
      << output;
  // Without the carried fonts the hiding works: boxes, no colour, no Kai.
  std::map<std::string, std::string> plain = Probe("plain");
  EXPECT_GT(std::stoi(plain["unknown"]), 5);
  EXPECT_EQ(plain["colour_pixels"], "0");
  EXPECT_NE(plain["kai"], "AR PL UKai CN");
  // With them, as the packed program starts: every letter, emoji in colour,
  // and the standard show's Chinese in the Kai face.
  std::map<std::string, std::string> carried = Probe("carried");
  EXPECT_EQ(carried.count("problem"), 0u) << carried["problem"];
  EXPECT_EQ(carried["unknown"], "0");
  EXPECT_GT(std::stoi(carried["colour_pixels"]), 1000);
  EXPECT_EQ(carried["kai"], "AR PL UKai CN");
  // Cut-down fonts: far smaller than the fonts they come from.
  PayloadReading reading = ReadPayloadFromFile(dir_ + "/packed");
  ASSERT_EQ(reading.status, PayloadStatus::kOk);
  size_t fonts = 0, bytes = 0;
  for (const PayloadEntry& e : reading.payload.entries)
    if (e.name.rfind("fonts/", 0) == 0) ++fonts, bytes += e.bytes.size();
  EXPECT_GE(fonts, 3u) << "Kai, Devanagari, emoji";
  EXPECT_LT(bytes, 2u << 20);
}

TEST_F(PackedFonts, CheckNamesTheCharactersThatHaveNoFontThere) {
  std::string output;
  ASSERT_EQ(Run({GS_PROGRAM_PATH, "--check", dir_ + "/greeting.toml"}, true, &output), 0) << output;
  EXPECT_NE(output.find("message: U+091C, U+0928, U+094D and 10 more have no font here and show "
                        "as empty boxes (install fonts-noto-core)"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("message: U+1F382, U+1F44D, U+1F3FD and 4 more have no font here and "
                        "show as empty boxes (install fonts-noto-color-emoji)"),
            std::string::npos)
      << output;
  // The Latin-only message of another greeting: nothing to name.
  std::ofstream(dir_ + "/latin.toml") << "message = \"Happy birthday\"\n";
  ASSERT_EQ(Run({GS_PROGRAM_PATH, "--check", dir_ + "/latin.toml"}, true, &output), 0) << output;
  EXPECT_EQ(output.find("has no font"), std::string::npos) << output;
}

TEST_F(PackedFonts, ACarriedFontThatIsNotAFontIsReportedNotUsed) {
  const std::string greeting = "message = \"hi\"\n";
  std::vector<PayloadEntry> entries = {
      {"greeting.toml", std::vector<uint8_t>(greeting.begin(), greeting.end())},
      {"fonts/1.font", std::vector<uint8_t>(5000, 0x41)}};
  const Result<void> written = WritePackedExecutable(GS_TEXT_PROBE_PATH, entries, dir_ + "/bad");
  ASSERT_TRUE(written) << written.reason();
  const CarriedGreeting carried = ReadCarriedGreeting(dir_ + "/bad");
  ASSERT_EQ(carried.problems.size(), 1u);
  EXPECT_NE(carried.problems[0].find("is not a font"), std::string::npos) << carried.problems[0];
  EXPECT_FALSE(carried.greeting);
}

}  // namespace
}  // namespace gs
