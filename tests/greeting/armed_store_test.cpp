// The armed folder: entries written whole, listed in playing order, read
// back with their greeting; damaged entries reported and ignored; links
// never followed out of the folder; names quoted safely.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "greeting/armed_store.h"
#include "tests/greeting/greeting_fixtures.h"

namespace gs {
namespace {

ArmedEntry Entry(WallTime at, const std::string& from, bool standard = false, int days = 7) {
  ArmedEntry entry;
  entry.at = at;
  entry.from = from;
  entry.standard = standard;
  entry.within_days = days;
  return entry;
}

std::vector<PayloadEntry> SomeGreeting() {
  return {{"greeting.toml", {'m', '=', '1'}}, {"files/a.png", {1, 2, 3}}};
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder))
    names.push_back(item.path().filename().string());
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The id an Add gave, or -1 (its reason reported).
int Added(const Result<int>& added) {
  EXPECT_TRUE(added) << added.reason();
  return added ? *added : -1;
}

TEST(ArmedStore, KeepsEntriesAndTheirGreetingsInPlayingOrder) {
  test::TempFolder temp;
  ArmedStore store(temp.Path("data/greeting-show/armed"));
  const Result<bool> missing = store.Open(false);
  ASSERT_TRUE(missing) << "a missing folder is no problem: " << missing.reason();
  EXPECT_FALSE(*missing);
  const Result<bool> made = store.Open(true);
  ASSERT_TRUE(made) << made.reason();
  EXPECT_TRUE(*made);
  struct stat info {};
  ASSERT_EQ(stat(store.folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_EQ(Added(store.Add(Entry({2026, 12, 25, 9, 0}, "later.toml"), SomeGreeting())), 1);
  EXPECT_EQ(Added(store.Add(Entry({2026, 12, 24, 9, 0}, "standard", true, 3), {})), 2);
  EXPECT_EQ(Added(store.Add(Entry({2026, 12, 25, 9, 0}, "same moment.toml"), SomeGreeting())), 3);
  // Every file was written whole under its own name: no temporary left over.
  EXPECT_EQ(Sorted(FilesIn(store.folder())),
            Sorted({"1.armed", "1.greeting", "2.armed", "3.armed", "3.greeting"}));

  ArmedListing listing = store.List();
  EXPECT_TRUE(listing.problems.empty());
  ASSERT_EQ(listing.entries.size(), 3u);
  EXPECT_EQ(listing.entries[0].id, 2);  // the earliest moment first
  EXPECT_TRUE(listing.entries[0].standard);
  EXPECT_EQ(listing.entries[0].within_days, 3);
  EXPECT_EQ(listing.entries[1].id, 1);  // the same moment: in the order they were armed
  EXPECT_EQ(listing.entries[1].from, "later.toml");
  EXPECT_EQ(listing.entries[2].id, 3);

  Result<Payload> greeting = store.ReadGreeting(1);
  ASSERT_TRUE(greeting) << greeting.reason();
  ASSERT_EQ(greeting->entries.size(), 2u);
  EXPECT_EQ(greeting->entries[1].name, "files/a.png");
  EXPECT_EQ(greeting->entries[1].bytes, (std::vector<uint8_t>{1, 2, 3}));

  EXPECT_TRUE(store.Remove(1));
  EXPECT_FALSE(store.Remove(1));
  // Claimed for playing: no longer listed, and gone with its greeting when done.
  ASSERT_TRUE(store.Claim(3));
  EXPECT_FALSE(store.Claim(3));
  listing = store.List();
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].id, 2);
  store.RemoveLeftovers();  // what a show cut short leaves
  EXPECT_EQ(Sorted(FilesIn(store.folder())), Sorted({"2.armed"}));
  // The next number is above every one in use.
  EXPECT_EQ(Added(store.Add(Entry({2027, 1, 1, 0, 0}, "x.toml"), SomeGreeting())), 3);
  EXPECT_EQ(store.RemoveAll(), 2);
  EXPECT_TRUE(FilesIn(store.folder()).empty());
}

TEST(ArmedStore, DamagedEntriesAreReportedAndIgnored) {
  test::TempFolder temp;
  ArmedStore store(temp.Path("armed"));
  const Result<bool> opened = store.Open(true);
  ASSERT_TRUE(opened && *opened);
  ASSERT_EQ(Added(store.Add(Entry({2026, 12, 25, 9, 0}, "good.toml"), SomeGreeting())), 1);
  const std::string good = EncodeArmedEntry(Entry({2026, 12, 25, 9, 0}, "x", true));
  struct Damage {
    const char* name;
    std::string text;
  };
  std::string replaced = good;
  const Damage damages[] = {
      {"2.armed", "not an entry at all"},
      {"3.armed", good.substr(0, good.size() - 1)},  // cut short
      {"4.armed", std::string("greeting-show armed 1\nat 2026-02-30T09:00\nwithin 7\nshow standard\nfrom \"x\"\n")},
      {"5.armed", std::string("greeting-show armed 1\nat 2026-12-25T09:00\nwithin 0\nshow standard\nfrom \"x\"\n")},
      {"6.armed", std::string("greeting-show armed 1\nat 2026-12-25T09:00\nwithin 7\nshow standard\nfrom x\n")},
      {"7.armed", std::string("greeting-show armed 1\nat 2026-12-25T09:00\nwithin 7\nshow greeting\nfrom \"x\"\n")},  // no 7.greeting
      {"8.armed", std::string(5000, 'a')},
      {"9.armed", std::string("greeting-show armed 1\nwithin 7\nat 2026-12-25T09:00\nshow standard\nfrom \"x\"\n")},
  };
  for (const Damage& d : damages) temp.Write(std::string("armed/") + d.name, d.text);
  // A link to a good entry outside the folder is not followed, nor is a folder read.
  const std::string outside = temp.Write("outside.armed", good);
  ASSERT_EQ(symlink(outside.c_str(), temp.Path("armed/10.armed").c_str()), 0);
  ASSERT_EQ(mkdir(temp.Path("armed/11.armed").c_str(), 0700), 0);
  ASSERT_EQ(symlink(outside.c_str(), temp.Path("armed/12.greeting").c_str()), 0);
  temp.Write("armed/12.armed", std::string("greeting-show armed 1\nat 2026-12-25T09:00\nwithin 7\nshow greeting\nfrom \"x\"\n"));

  const ArmedListing listing = store.List();
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].id, 1);
  ASSERT_EQ(listing.problems.size(), 11u);
  for (int id = 2; id <= 12; ++id) {
    const std::string& line = listing.problems[static_cast<size_t>(id - 2)];
    EXPECT_NE(line.find("armed greeting " + std::to_string(id) + " "), std::string::npos) << line;
    EXPECT_NE(line.find("--disarm " + std::to_string(id)), std::string::npos) << line;
  }
  EXPECT_NE(listing.problems[8].find("symbolic link"), std::string::npos) << listing.problems[8];
  EXPECT_FALSE(store.ReadGreeting(12));
  // Removing everything removes the links themselves, never what they name.
  EXPECT_EQ(store.RemoveAll(), 11);  // not the folder 11.armed: it is not ours to empty
  EXPECT_EQ(test::ReadAll(outside).size(), good.size());
}

TEST(ArmedStore, NamesAreQuotedSafelyAndReadBack) {
  const struct {
    std::string name, quoted;
  } cases[] = {
      {"birthday.toml", "\"birthday.toml\""},
      {"for \"Sam\" \\ you", "\"for \\\"Sam\\\" \\\\ you\""},
      {"two\nlines\tand tab", "\"two\\nlines\\tand tab\""},
      {"\x1b[2Jcleared", "\"\\x1B[2Jcleared\""},
      {"bad \xff byte", "\"bad \\xFF byte\""},
      {"c1 \xc2\x9b control", "\"c1 \\xC2\\x9B control\""},
      {"gnp.\xe2\x80\xae" "exe", "\"gnp.\\u{202E}exe\""},
      {"f\xc3\xbcr Lena \xe2\x9d\xa4", "\"f\xc3\xbcr Lena \xe2\x9d\xa4\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(QuotedName(c.name), c.quoted);
    const Result<ArmedEntry> back =
        DecodeArmedEntry(EncodeArmedEntry(Entry({2026, 12, 25, 9, 0}, c.name)));
    ASSERT_TRUE(back) << back.reason();
    EXPECT_EQ(back->from, c.name);
  }
}

}  // namespace
}  // namespace gs
