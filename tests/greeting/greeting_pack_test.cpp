// Packed greetings: a packed copy carries the greeting and its files (its
// sounds as samples) and plays the same greeting with the originals gone; a damaged or incomplete
// payload is reported, and a greeting with problems is never packed.
#include "greeting/pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "greeting/payload_archive.h"
#include "greeting/load.h"
#include "greeting/summary.h"
#include "tests/greeting/greeting_fixtures.h"

namespace gs {
namespace {

using test::Bytes;

const Bytes kProgram = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0};

Bytes BlockBytes(const OwnedByteBlock& block) {
  return block ? Bytes(block->bytes(), block->bytes() + block->length) : Bytes();
}

std::vector<std::string> EntryNames(const std::string& path) {
  std::vector<std::string> names;
  for (const PayloadEntry& entry : ReadPayloadFromFile(path).payload.entries) {
    names.push_back(entry.name);
  }
  return names;
}

class PackedGreeting : public ::testing::Test {
 protected:
  void SetUp() override {
    sources_ = std::make_unique<test::TempFolder>();
    program_ = out_.Write("program", kProgram);
    target_ = out_.Path("gift");
  }

  std::unique_ptr<test::TempFolder> sources_;
  test::TempFolder out_;
  std::string program_;
  std::string target_;
};

TEST_F(PackedGreeting, CarriesEverythingAndPlaysWithTheOriginalsGone) {
  sources_->Write("shared/card.png", test::Png(12, 9));
  sources_->Write("mine/cake.gif", test::Gif(30, 20));
  sources_->Write("mine/song.ogg", test::OggVorbis(22050, 1, 0.5));
  sources_->Write("mine/tune.mid", test::Midi());
  const std::string text =
      "message = \"For you\"\n"
      "cards = [\"../shared/card.png\", \"../shared/card.png\", \"../shared/./card.png\", "
      "\"cake.gif\"]\n"
      "centrepiece = \"./cake.gif\"\n"
      "intro_tune = \"tune.mid\"\n"
      "song = \"song.ogg\"\n";
  const std::string greeting = sources_->Write("mine/g.toml", text);
  const GreetingLoad from_disk = LoadGreetingFile(greeting);
  ASSERT_TRUE(from_disk.greeting);

  ASSERT_EQ(PackGreeting(greeting, program_, target_).problems, std::vector<std::string>{});
  // The program's bytes first, then each file once under its normalised name.
  const Bytes packed = test::ReadAll(target_);
  ASSERT_GT(packed.size(), kProgram.size());
  EXPECT_TRUE(std::equal(kProgram.begin(), kProgram.end(), packed.begin()));
  // After them, the cut-down fonts of the show's texts.
  std::vector<std::string> names = EntryNames(target_);
  const auto fonts = std::find_if(names.begin(), names.end(),
                                  [](const std::string& n) { return n.rfind("fonts/", 0) == 0; });
  EXPECT_NE(fonts, names.end()) << "the packed greeting carries fonts";
  EXPECT_TRUE(std::all_of(fonts, names.end(),
                          [](const std::string& n) { return n.rfind("fonts/", 0) == 0; }));
  names.erase(fonts, names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"greeting.toml", "files/../shared/card.png", "files/cake.gif",
                                      "files/tune.mid", "files/song.ogg"}));

  sources_.reset();  // the originals are gone
  const CarriedGreeting carried = ReadCarriedGreeting(target_);
  ASSERT_TRUE(carried.greeting) << (carried.problems.empty() ? "" : carried.problems[0]);
  EXPECT_TRUE(carried.problems.empty());
  const Greeting& g = *carried.greeting;
  EXPECT_EQ(g.message, from_disk.greeting->message);
  EXPECT_EQ(BlockBytes(g.cards[2].bytes), test::Png(12, 9));
  EXPECT_EQ(BlockBytes(g.centrepiece->bytes), test::Gif(30, 20));
  // Sounds travel as the samples they play, so the receiver needs neither the
  // sound-file library nor the synthesiser: the Ogg song as its decoded
  // samples, the MIDI tune (one half-second note) rendered once through.
  EXPECT_EQ(g.song->source, SoundSource::kWave);
  EXPECT_EQ(BlockBytes(g.song->bytes), BlockBytes(from_disk.greeting->song->bytes));
  ASSERT_EQ(g.intro_tune->source, SoundSource::kWave);
  EXPECT_EQ(g.intro_tune->sample_rate, 44100u);
  EXPECT_EQ(g.intro_tune->channels, 2u);
  EXPECT_GE(g.intro_tune->frames, 44100u * 4 / 10);
  EXPECT_LE(g.intro_tune->frames, 44100u * 5);  // the synthesiser lets the note ring out
  const Bytes tune = BlockBytes(g.intro_tune->bytes);
  int loudest = 0;
  for (size_t i = 44; i + 1 < tune.size(); i += 2) {
    loudest = std::max(loudest, std::abs(static_cast<int16_t>(tune[i] | tune[i + 1] << 8)));
  }
  EXPECT_GT(loudest, 300) << "the rendered tune is heard";
}

TEST_F(PackedGreeting, APlainProgramCarriesNothing) {
  for (const std::string& program : {program_, std::string("/proc/self/exe")}) {
    const CarriedGreeting carried = ReadCarriedGreeting(program);
    EXPECT_FALSE(carried.greeting);
    EXPECT_TRUE(carried.problems.empty());
  }
}

// The running program copies itself through /proc/self/exe, and the copy runs.
TEST_F(PackedGreeting, TheRunningProgramPacksACopyOfItself) {
  const std::string greeting = sources_->Write("g.toml", std::string("closing_seconds = 5\n"));
  ASSERT_EQ(PackGreeting(greeting, "/proc/self/exe", target_).problems, std::vector<std::string>{});
  const Bytes self = test::ReadAll("/proc/self/exe");
  const Bytes copy = test::ReadAll(target_);
  ASSERT_GT(copy.size(), self.size());
  EXPECT_TRUE(std::equal(self.begin(), self.end(), copy.begin()));
  const std::string list = target_ + " --gtest_list_tests > /dev/null";
  EXPECT_EQ(std::system(list.c_str()), 0);
  const CarriedGreeting carried = ReadCarriedGreeting(target_);
  ASSERT_TRUE(carried.greeting);
  EXPECT_EQ(carried.greeting->closing_seconds, 5);
}

TEST_F(PackedGreeting, ADamagedPayloadIsReportedAsSuch) {
  const std::string greeting = sources_->Write("g.toml", std::string("message = \"hello\"\n"));
  ASSERT_EQ(PackGreeting(greeting, program_, target_).problems, std::vector<std::string>{});
  Bytes packed = test::ReadAll(target_);
  packed[kProgram.size() + 30] ^= 0x40;
  out_.Write("gift", packed);
  const CarriedGreeting carried = ReadCarriedGreeting(target_);
  EXPECT_FALSE(carried.greeting);
  EXPECT_EQ(
      carried.problems,
      std::vector<std::string>{target_ + ": the packed greeting is damaged (its checksum does not "
                                         "match; the file was changed or cut); pack it again"});
}

TEST_F(PackedGreeting, AGreetingWithProblemsIsNotPacked) {
  const std::string greeting =
      sources_->Write("g.toml", std::string("song = \"gone.mp3\"\nmarks = 1\n"));
  EXPECT_EQ(PackGreeting(greeting, program_, target_).problems,
            (std::vector<std::string>{
                greeting + ":1:8: song \"gone.mp3\" cannot be read: No such file or directory",
                greeting + ":2:9: marks must be true or false, not an integer"}));
  EXPECT_FALSE(std::filesystem::exists(target_));
}

TEST_F(PackedGreeting, NamesAreLookedUpOnlyInThePayload) {
  // A payload written by hand: the greeting names a file the payload lacks,
  // while a file of that name sits next to the packed program.
  out_.Write("song.mp3", test::Mp3(22050, 1, 0.2));
  const std::vector<PayloadEntry> entries = {
      {"greeting.toml",
       {'s', 'o', 'n', 'g', '=', '"', 's', 'o', 'n', 'g', '.', 'm', 'p', '3', '"'}}};
  ASSERT_TRUE(WritePackedExecutable(program_, entries, target_).ok());
  EXPECT_EQ(
      ReadCarriedGreeting(target_).problems,
      std::vector<std::string>{target_ + " (packed greeting):1:6: song \"song.mp3\" is not in the "
                                         "packed greeting"});

  ASSERT_TRUE(WritePackedExecutable(program_, {{"files/song.mp3", {1, 2, 3}}}, target_).ok());
  EXPECT_EQ(
      ReadCarriedGreeting(target_).problems,
      std::vector<std::string>{target_ + " (packed greeting): the packed data holds no greeting"});
}

}  // namespace
}  // namespace gs
