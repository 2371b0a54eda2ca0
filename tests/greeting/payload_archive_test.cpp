// The payload of a packed executable: what is written reads back the same,
// anything damaged is reported as damaged (never half-read), and a failed
// write leaves nothing behind.
#include "greeting/payload_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>

#include "tests/greeting/greeting_fixtures.h"

namespace gs {
namespace {

using test::Bytes;
using test::TempFolder;

// The payload is appended after these 13 bytes, so a good image's payload starts at offset 13.
const Bytes kProgram = {0x7F, 'E', 'L', 'F', 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Returns a fresh copy on every call, so the tests compare against new values. The empty third
// entry checks that zero-length contents survive.
std::vector<PayloadEntry> SomeEntries() {
  return {
      {"greeting.toml", {'m', '=', '1'}}, {"files/a.png", Bytes(300, 0xAB)}, {"files/empty", {}}};
}

// EncodePayload is told where the payload will start, which is the program's length. If encoding
// fails, the test records a failure and the program comes back with nothing appended.
Bytes Packed(const Bytes& program, const std::vector<PayloadEntry>& entries) {
  std::string problem;
  Bytes out = program;
  const Result<Bytes> encoded = EncodePayload(entries, program.size());
  const Bytes payload = encoded ? *encoded : Bytes();
  problem = encoded ? "" : encoded.reason();
  EXPECT_EQ(problem, "");
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

PayloadReading Read(const Bytes& image) {
  return ReadPayloadFromBytes(image.data(), image.size());
}

// Writes the low `bytes` bytes of value, least significant first, over what is at `at`. The caller
// keeps at + bytes within `out`.
void PutLe(Bytes& out, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Trailer fields, counted from the start of the trailer.
constexpr size_t kVersion = 0, kCount = 4, kOffset = 8, kLength = 16, kCrc = 24;

size_t TrailerAt(const Bytes& image) {
  // The trailer is the last kPayloadTrailerSize bytes, so the image must be at least that long.
  return image.size() - kPayloadTrailerSize;
}

// Sets the trailer's checksum to match the payload as it now is.
void Reseal(Bytes& image) {
  // The checksum covers only the payload, from the end of kProgram to the start of the trailer, so
  // it is valid only for images built on kProgram. Resealing lets a damage get past the checksum
  // and reach the structural checks behind it.
  const size_t start = kProgram.size();
  const size_t end = TrailerAt(image);
  PutLe(image, end + kCrc, crc32_z(0, image.data() + start, end - start), 4);
}

TEST(PayloadArchive, RoundTripKeepsNamesBytesAndOrder) {
  const PayloadReading reading = Read(Packed(kProgram, SomeEntries()));
  ASSERT_EQ(reading.status, PayloadStatus::kOk) << reading.problem;
  // The payload starts at offset 13, right after kProgram.
  EXPECT_EQ(reading.payload_offset, kProgram.size());
  ASSERT_EQ(reading.payload.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reading.payload.entries[i].name, SomeEntries()[i].name);
    EXPECT_EQ(reading.payload.entries[i].bytes, SomeEntries()[i].bytes);
  }
  ASSERT_NE(reading.payload.Find("files/a.png"), nullptr);
  EXPECT_EQ(reading.payload.Find("files/a.png")->bytes.size(), 300u);
  // Find matches whole names only: "a.png" does not find "files/a.png".
  EXPECT_EQ(reading.payload.Find("a.png"), nullptr);
}

TEST(PayloadArchive, NoTrailerMeansAPlainProgram) {
  EXPECT_EQ(Read(kProgram).status, PayloadStatus::kNone);
  EXPECT_EQ(Read({}).status, PayloadStatus::kNone);
  // Cutting the end off takes the magic with it: the rest reads as a plain program.
  Bytes cut = Packed(kProgram, SomeEntries());
  cut.pop_back();
  EXPECT_EQ(Read(cut).status, PayloadStatus::kNone);
}

// `apply` damages an image in place. The lambdas below capture nothing, so they convert to this
// plain function pointer.
struct Damage {
  const char* what;
  void (*apply)(Bytes& image);
  const char* problem;  // part of the reported problem
};

// The cases show the layout of the first entry: a 2-byte name length at offset 13, a 4-byte
// content length at 15, and the name from 19. The trailer lies outside the checksum, so the
// entry-count cases need no Reseal. Removing 4 program bytes leaves the trailer still saying
// payload at offset 13 of length L, but only 9 + L bytes lie before it. An offset of 2^64 - 9 plus
// any length above 8 wraps past 2^64, yet the expected answer is still "truncated".
const Damage kDamages[] = {
    {"a flipped payload byte", [](Bytes& b) { b[kProgram.size() + 40] ^= 0x01; }, "checksum"},
    {"a flipped name byte", [](Bytes& b) { b[kProgram.size() + 6] ^= 0x20; }, "checksum"},
    {"a byte cut from the payload",
     [](Bytes& b) { b.erase(b.begin() + static_cast<long>(kProgram.size()) + 20); }, "truncated"},
    {"the program cut short", [](Bytes& b) { b.erase(b.begin(), b.begin() + 4); }, "truncated"},
    {"a newer format version", [](Bytes& b) { PutLe(b, TrailerAt(b) + kVersion, 2, 4); },
     "format version 2"},
    {"an absurd entry count", [](Bytes& b) { PutLe(b, TrailerAt(b) + kCount, 0xFFFFFFFF, 4); },
     "more than the 64 allowed"},
    {"a payload length over 256 MiB",
     [](Bytes& b) { PutLe(b, TrailerAt(b) + kLength, uint64_t{1} << 40, 8); }, "256 MiB"},
    {"an offset past the end",
     [](Bytes& b) { PutLe(b, TrailerAt(b) + kOffset, ~uint64_t{0} - 8, 8); }, "truncated"},
    {"an entry longer than the payload",
     [](Bytes& b) {
       // 0xFFFFFFF0 bytes of content cannot fit in a 300-odd byte payload.
       PutLe(b, kProgram.size() + 2, 0xFFFFFFF0, 4);
       Reseal(b);
     },
     "runs past the end"},
    {"an empty name",
     [](Bytes& b) {
       PutLe(b, kProgram.size(), 0, 2);
       Reseal(b);
     },
     "name of 0 bytes"},
    {"fewer entries than stored", [](Bytes& b) { PutLe(b, TrailerAt(b) + kCount, 2, 4); },
     "after the last entry"},
    {"more entries than stored", [](Bytes& b) { PutLe(b, TrailerAt(b) + kCount, 4, 4); },
     "entry header runs past"},
    {"a repeated name",
     [](Bytes& b) {
       // "files/empty" becomes "files/a.png" (same length).
       const std::string old_name = "files/empty";
       // The first match in the image is the third entry's name, since kProgram does not contain
       // it.
       auto at = std::search(b.begin(), b.end(), old_name.begin(), old_name.end());
       const std::string repeated = "files/a.png";
       // The new name has the same 11 bytes, so no length field or offset moves.
       std::copy(repeated.begin(), repeated.end(), at);
       Reseal(b);
     },
     "repeated"},
};

TEST(PayloadArchive, DamageIsReportedNeverHalfRead) {
  const Bytes good = Packed(kProgram, SomeEntries());
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    Bytes image = good;
    damage.apply(image);
    const PayloadReading reading = Read(image);
    EXPECT_EQ(reading.status, PayloadStatus::kDamaged);
    EXPECT_NE(reading.problem.find(damage.problem), std::string::npos) << reading.problem;
    // Being damaged must leave no entries behind, not even the ones read before the damage.
    EXPECT_TRUE(reading.payload.entries.empty());
  }
}

TEST(PayloadArchive, DamageReadFromAFileMatchesDamageReadFromBytes) {
  TempFolder folder;
  const Bytes good = Packed(kProgram, SomeEntries());
  EXPECT_EQ(ReadPayloadFromFile(folder.Write("good", good)).status, PayloadStatus::kOk);
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    Bytes image = good;
    damage.apply(image);
    // Each damage overwrites the same file, "damaged".
    const PayloadReading reading = ReadPayloadFromFile(folder.Write("damaged", image));
    EXPECT_EQ(reading.status, PayloadStatus::kDamaged);
    EXPECT_EQ(reading.problem, Read(image).problem);
  }
  // A folder reads as a plain program, but a missing file reads as damaged.
  EXPECT_EQ(ReadPayloadFromFile(folder.path()).status, PayloadStatus::kNone);  // a folder
  EXPECT_EQ(ReadPayloadFromFile(folder.Path("missing")).status, PayloadStatus::kDamaged);
}

TEST(PayloadArchive, EncodingRefusesWhatReadingWouldRefuse) {
  // There are 65 distinct names, "n0" to "n64", each with empty contents.
  std::vector<PayloadEntry> many(kMaxPayloadEntries + 1);
  for (size_t i = 0; i < many.size(); ++i) many[i].name = "n" + std::to_string(i);
  const Result<Bytes> too_many = EncodePayload(many, 0);
  ASSERT_FALSE(too_many.ok());
  EXPECT_NE(too_many.reason().find("more than 64"), std::string::npos) << too_many.reason();
  many.pop_back();
  // With no program bytes the payload starts at offset 0. Exactly kMaxPayloadEntries entries
  // encode and read back.
  EXPECT_EQ(Read(Packed({}, many)).payload.entries.size(), kMaxPayloadEntries);

  // The refusals are an empty name, a name one byte too long, a name of three bytes with a NUL
  // inside, the same name twice, and one entry of exactly kMaxPayloadBytes.
  const std::vector<std::pair<std::vector<PayloadEntry>, const char*>> refused = {
      {{{"", {1}}}, "cannot be packed"},
      {{{std::string(kMaxPayloadNameLength + 1, 'x'), {1}}}, "cannot be packed"},
      {{{std::string("a\0b", 3), {1}}}, "cannot be packed"},
      {{{"same", {1}}, {"same", {2}}}, "packed twice"},
      {{{"big", Bytes(kMaxPayloadBytes, 0)}}, "more than 256 MiB"},
  };
  for (const auto& [entries, expected] : refused) {
    const Result<Bytes> encoded = EncodePayload(entries, 0);
    ASSERT_FALSE(encoded.ok());
    EXPECT_NE(encoded.reason().find(expected), std::string::npos) << encoded.reason();
  }
}

mode_t CurrentUmask() {
  // umask can be read only by setting it, so it is set to 0 and put straight back.
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

TEST(PayloadArchive, WritesARunnableCopyAtomicallyAndRepacks) {
  TempFolder folder;
  const std::string program = folder.Write("program", kProgram);
  const std::string target = folder.Path("gift");
  folder.Write("gift", std::string("old contents"));
  ASSERT_TRUE(WritePackedExecutable(program, SomeEntries(), target).ok());

  const Bytes written = test::ReadAll(target);
  ASSERT_GT(written.size(), kProgram.size());
  EXPECT_TRUE(std::equal(kProgram.begin(), kProgram.end(), written.begin()));
  EXPECT_EQ(written, Packed(kProgram, SomeEntries()));
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  // With a umask of 022, 0755 & ~022 gives 0755, and with 077 it gives 0700.
  EXPECT_EQ(info.st_mode & 0777, 0755 & ~CurrentUmask());
  std::vector<std::string> names = folder.List();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"gift", "program"}));  // no temporary file left

  // Packing the packed copy again replaces its payload instead of stacking a second one.
  const std::string again = folder.Path("again");
  // The source already carries a payload. The result must equal a fresh pack of kProgram, so the
  // old payload is dropped rather than kept inside the program part.
  ASSERT_TRUE(WritePackedExecutable(target, {{"greeting.toml", {'x'}}}, again).ok());
  EXPECT_EQ(test::ReadAll(again), Packed(kProgram, {{"greeting.toml", {'x'}}}));
}

TEST(PayloadArchive, FailedWritesLeaveNothingBehind) {
  TempFolder folder;
  const std::string program = folder.Write("program", kProgram);
  Bytes damaged = Packed(kProgram, SomeEntries());
  // Byte 40 of the payload is covered by the checksum, so the source reads as damaged and must not
  // be repacked.
  damaged[kProgram.size() + 40] ^= 1;
  const std::string damaged_program = folder.Write("damaged", damaged);
  // This makes a-folder a folder with a file inside, which the last case tries to overwrite.
  folder.Write("a-folder/inside", std::string("x"));

  struct Case {
    std::string source;
    std::string target;
    const char* problem;
  };
  const Case cases[] = {
      {folder.Path("missing"), folder.Path("out"), "No such file"},
      {damaged_program, folder.Path("out"), "damaged"},
      {program, folder.Path("no-such-folder/out"), "cannot create a file"},
      {program, folder.Path("a-folder"), "cannot replace it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Result<void> written = WritePackedExecutable(c.source, SomeEntries(), c.target);
    // A success leaves `problem` empty, so the find below fails, and a success counts as a test
    // failure.
    const std::string problem = written ? "" : written.reason();
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    std::vector<std::string> names = folder.List();
    std::sort(names.begin(), names.end());
    // No case leaves "out" or any temporary file behind.
    EXPECT_EQ(names, (std::vector<std::string>{"a-folder", "damaged", "program"}));
  }
  // The folder that could not be replaced keeps its contents.
  EXPECT_EQ(test::ReadAll(folder.Path("a-folder/inside")), Bytes{'x'});
}

}  // namespace
}  // namespace gs
