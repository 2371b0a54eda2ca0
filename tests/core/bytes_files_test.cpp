// The low-level rules with one home each: integers in bytes never read or
// written past the end, files replaced whole or not at all, and text from
// outside quoted so it cannot drive a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "core/bytes.h"
#include "core/file.h"
#include "core/quoted.h"

namespace gs {
namespace {

// The reads walk forward from the start: Le16 takes bytes 01 02 as 0x0201, Be16 takes 03 04 as
// 0x0304, and Le32 takes 05 to 08 as 0x08070605.
TEST(ByteReader, ReadsBothByteOrdersAndNeverPastTheEnd) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  ByteReader in(bytes, sizeof bytes);
  EXPECT_EQ(in.Le16(), 0x0201);
  EXPECT_EQ(in.Be16(), 0x0304);
  EXPECT_EQ(in.Le32(), 0x08070605u);
  EXPECT_TRUE(in.ok());
  // A two-byte read with one byte left returns 0, clears ok and leaves the cursor at 8, so a later
  // one-byte read still gets the ninth byte.
  EXPECT_EQ(in.Le16(), 0);  // one byte left
  EXPECT_FALSE(in.ok());
  EXPECT_EQ(in.position(), 8u) << "a failed read leaves the cursor";
  EXPECT_EQ(in.U8(), 0x09);

  // The At reads take absolute offsets, work on a const reader and leave ok set while they stay in
  // range: Le64At(1) covers bytes 02 to 09.
  const ByteReader at(bytes, sizeof bytes);
  EXPECT_EQ(at.Le64At(1), 0x0908070605040302u);
  EXPECT_EQ(at.Be32At(5), 0x06070809u);
  EXPECT_TRUE(at.ok());
  // Offset 6 needs one byte past the end and 9 is the end itself. The two largest offsets check
  // that adding the read length cannot wrap around to a small value that passes.
  const uint64_t past[] = {6, 9, std::numeric_limits<uint64_t>::max() - 1,
                           std::numeric_limits<uint64_t>::max()};
  for (uint64_t offset : past) {
    const ByteReader fresh(bytes, sizeof bytes);
    EXPECT_EQ(fresh.Le32At(offset), 0u) << offset;
    EXPECT_FALSE(fresh.ok()) << offset;
    EXPECT_FALSE(fresh.MatchesAt(offset, std::string_view("\x07\x08\x09\x00", 4))) << offset;
  }
  EXPECT_TRUE(at.MatchesAt(6, "\x07\x08\x09"));
  // Part(7, 2) is a reader over the last two bytes. Part(8, 2) runs past the end, yields an empty
  // reader and marks the parent as failed.
  EXPECT_EQ(at.Part(7, 2).Be16At(0), 0x0809);
  EXPECT_EQ(at.Part(8, 2).size(), 0u);
  EXPECT_FALSE(at.ok());
}

// A writer over a vector grows it. A writer over a fixed span refuses any write that does not fit
// whole: after Le32 one byte is left, so Le16 writes nothing, byte 4 stays 0 and the position
// stays 4.
TEST(ByteWriter, WritesBothByteOrdersAndNeverPastAFixedEnd) {
  std::vector<uint8_t> grown;
  ByteWriter grow(grown);
  grow.Le32(0x04030201);
  grow.Be16(0x0506);
  grow.Text("ab");
  EXPECT_EQ(grown, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 'a', 'b'}));

  uint8_t fixed[5] = {};
  ByteWriter header(std::span<uint8_t>(fixed, sizeof fixed));
  header.Le32(0x0A0B0C0D);
  header.Le16(0xFFFF);  // does not fit: nothing written
  EXPECT_FALSE(header.ok());
  EXPECT_EQ(fixed[4], 0);
  EXPECT_EQ(header.position(), 4u);
}

TEST(Quoted, EscapesWhatCouldDriveATerminal) {
  const struct {
    std::string text, quoted;
  } cases[] = {
      {"plain/name.png", "plain/name.png"},
      {"Grüße 🎂.png", "Grüße 🎂.png"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
      {"del\x7f", "del\\x7F"},
      {"c1 \xc2\x9b" "2J", "c1 \\u009B2J"},
      {"bidi \xe2\x80\xaegnp.exe", "bidi \\u202Egnp.exe"},
      {"bad \xff\xc3", "bad \\xFF\\xC3"},
      {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quoted(c.text), c.quoted);
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X's in place, so afterwards path holds the name of the folder it
    // created.
    char path[] = "/tmp/gs-files-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    folder_ = path;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The names are sorted so that comparisons do not depend on directory order.
  std::vector<std::string> List() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string folder_;
};

// Even beside a 255-character name, the temporary name is a hidden entry in the same folder,
// shorter than 64 characters, and ends with the literal ".XXXXXX.part".
TEST_F(Files, TemporaryNamesStayShortWhateverTheTarget) {
  const std::string target = folder_ + "/" + std::string(255, 'n');
  const std::string name = TemporaryNameBeside(target, ".part");
  ASSERT_EQ(name.rfind(folder_ + "/.", 0), 0u) << name;
  EXPECT_LT(name.size() - folder_.size() - 1, 64u);
  EXPECT_EQ(name.substr(name.size() - 12), ".XXXXXX.part");
}

// While it is open, the replacement exists as a second entry beside the target. Destroying it
// without Commit removes that entry and leaves the old contents in place.
TEST_F(Files, AReplacementIsWholeOrNotAtAll) {
  const std::string target = folder_ + "/target";
  std::ofstream(target) << "old";
  {
    ReplacingFile unfinished;
    ASSERT_TRUE(unfinished.Create(target).ok());
    ASSERT_TRUE(unfinished.Write(reinterpret_cast<const uint8_t*>("new"), 3).ok());
    EXPECT_EQ(List().size(), 2u);
  }
  EXPECT_EQ(List(), std::vector<std::string>{"target"});
  std::string text;
  std::getline(std::ifstream(target), text);
  EXPECT_EQ(text, "old");

  ReplacingFile finished;
  ASSERT_TRUE(finished.Create(target).ok());
  ASSERT_TRUE(finished.Write(reinterpret_cast<const uint8_t*>("new"), 3).ok());
  // Commit's mode is masked by the process umask: 0755 with umask 022 stays 0755, while umask 077
  // gives 0700.
  ASSERT_TRUE(finished.Commit(0755).ok());
  EXPECT_EQ(List(), std::vector<std::string>{"target"});
  std::getline(std::ifstream(target), text);
  EXPECT_EQ(text, "new");
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755 & ~ProcessUmask());
}

WholeFileRead Limit(uint64_t bytes) {
  WholeFileRead options;
  options.limit = bytes;
  return options;
}

TEST_F(Files, WholeFileReadsKeepToTheirLimit) {
  const std::string path = folder_ + "/f";
  std::ofstream(path) << "12345";
  EXPECT_EQ(ReadWholeFile(path, Limit(5)).ok(), true);
  // The braces fill the limit and then the reason text. A five-byte file is over a limit of 4 but
  // passes a limit of 5, so the limit is inclusive.
  const auto over = ReadWholeFile(path, {4, "is over four"});
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.reason(), "is over four");
  // Device files and folders are refused, each with its own reason.
  EXPECT_EQ(ReadWholeFile("/dev/zero", Limit(1 << 20)).reason(), "is not a regular file");
  EXPECT_EQ(ReadWholeFile(folder_, Limit(1 << 20)).reason(), "is a folder, not a file");
  ASSERT_EQ(symlink(path.c_str(), (folder_ + "/link").c_str()), 0);
  EXPECT_TRUE(ReadWholeFile(folder_ + "/link", Limit(5)).ok());
  // With follow_links off, a symbolic link is refused even though its target reads fine.
  WholeFileRead no_links = Limit(5);
  no_links.follow_links = false;
  EXPECT_FALSE(ReadWholeFile(folder_ + "/link", no_links).ok());
}

}  // namespace
}  // namespace gs
