// --arm, --armed and --disarm as a user types them, with the shipped
// program and a private home, logged out (no desktop needed): what is
// refused and why, what is kept, how the list reads, and that nothing is
// written for a refused greeting.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/armed/armed_test_support.h"
#include "tests/show/show_process.h"
#include "tests/support/virtual_desktop.h"

namespace gs::test {
namespace {

// The fixed present for every command. With it, 2026-12-25T09:00 is already thirty seconds past,
// while 2026-12-31 and any 2027 moment lie ahead.
constexpr char kNow[] = "2026-12-25 09:00:30";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ArmedCommands, BadInputIsRefusedWithStatusTwoAndNothingKept) {
  PrivateUser user;
  const TempFolder& home = user.home();
  home.Write("bad/bad.toml", std::string("centrepiece = \"missing.png\"\nmarks = 3\n"));
  std::string check;
  // Whatever --check says about the broken greeting is the text that --arm must repeat for it.
  ASSERT_EQ(RunCommand({ShippedPath(), "--check", home.Path("bad/bad.toml")}, 30'000, &check), 2);
  const struct {
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
      {{"--arm", "standard", "--on", "2026-12-25T09:00"}, "that moment has passed"},
      {{"--arm", "standard", "--on", "2026-12-24"}, "that moment has passed"},
      {{"--arm", "standard", "--on", "2026-12-25T9:30"}, "YYYY-MM-DDTHH:MM"},
      {{"--arm", "standard", "--on", "25.12.2027"}, "YYYY-MM-DD"},
      {{"--arm", "standard", "--on", "2027-04-31"}, "no day 31"},
      {{"--arm", "standard", "--on", "2027-01-01T25:00"}, "no time of day"},
      {{"--arm", "standard"}, "--on WHEN"},
      {{"--arm", "standard", "--on", "2027-01-01", "--within", "0"}, "from 1 to 365"},
      {{"--on", "2027-01-01"}, "go with --arm"},
      {{"--arm", home.Path("bad/bad.toml"), "--on", "2027-01-01"}, check},
      {{"--arm", home.Path("nowhere.toml"), "--on", "2027-01-01"}, "cannot be read"},
      {{"--disarm", "one"}, "--disarm takes an ID"},
      {{"--disarm", "4"}, "nothing is armed with ID 4"},
  };
  // Each case must end with status 2 and contain its expected phrase. The trace names the case by
  // its second argument, or by its first when there is only one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[c.arguments.size() > 1 ? 1 : 0]);
    std::string said;
    EXPECT_EQ(user.Program(kNow, false, c.arguments, &said), 2);
    EXPECT_TRUE(Has(said, c.says)) << said;
  }
  // Every case ran in the same home, so empty here means none of the thirteen refusals left an
  // armed file or an autostart entry behind.
  EXPECT_EQ(user.ArmedFiles(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(user.AutostartEntry()));
}

TEST(ArmedCommands, ListsAndDisarms) {
  PrivateUser user;
  const TempFolder& home = user.home();
  // A name made to upset a terminal, and a packed greeting.
  const std::string odd = home.Write("in\x1b[31mred\nline.toml", std::string("message = \"x\"\n"));
  const std::string plain = home.Write("plain/plain.toml", std::string("message = \"Hi\"\n"));
  std::string said;
  ASSERT_EQ(RunCommand({ShippedPath(), "--pack", plain, "-o", home.Path("packed")}, 60'000, &said),
            0)
      << said;
  // 29 February 2027 does not exist, so the moment moves to the 28th and says so. As the first
  // greeting armed, it gets ID 1.
  ASSERT_EQ(user.Program(kNow, false, {"--arm", odd, "--on", "2027-02-29T08:00"}, &said), 0)
      << said;
  EXPECT_TRUE(Has(said, "2027 has no 29 February: it plays on 28 February")) << said;
  EXPECT_TRUE(Has(said, "armed 1,")) << said;
  ASSERT_EQ(user.Program(kNow, false, {"--arm", home.Path("packed"), "--on", "2026-12-31T23:59"},
                         &said),
            0)
      << said;
  EXPECT_TRUE(Has(said, "Thursday 31 December 2026 at 23:59 CET")) << said;
  ASSERT_EQ(user.Program(kNow, false,
                         {"--arm", "standard", "--on", "2027-07-01", "--within", "10"}, &said),
            0)
      << said;
  // Summer time: the moment is told in it, and the later login limit too.
  EXPECT_TRUE(Has(said, "Thursday 1 July 2027 at 00:00 CEST")) << said;
  // A date alone means 00:00 of that day. --within 10 puts the login limit ten days later, on 11
  // July.
  EXPECT_TRUE(Has(said, "until Sunday 11 July 2027 at 00:00 CEST")) << said;
  // The packed greeting is kept as its carried data, not as a program.
  const auto kept = std::filesystem::file_size(user.ArmedFolder() + "/2.greeting");
  EXPECT_LT(kept, std::filesystem::file_size(home.Path("packed")) / 4);
  EXPECT_TRUE(std::filesystem::exists(user.AutostartEntry()));
  const Bytes entry_bytes = ReadAll(user.AutostartEntry());
  const std::string entry(entry_bytes.begin(), entry_bytes.end());
  EXPECT_TRUE(Has(entry, "Exec=\"" + ShippedPath() + "\" --wake\n")) << entry;

  // A damaged entry is reported and the others still listed.
  home.Write(".local/share/greeting-show/armed/9.armed", std::string("garbage"));
  std::string list;
  ASSERT_EQ(user.Program(kNow, false, {"--armed"}, &list), 0);
  EXPECT_TRUE(Has(list, "armed greeting 9 ")) << list;
  // The list is ordered by moment, not by ID: 2 (31 December 2026) comes before 1 (28 February
  // 2027), which comes before 3 (1 July 2027).
  const size_t first = list.find("\n2  2026-12-31T23:59"), second = list.find("\n1  2027-02-28T08:00"),
               third = list.find("\n3  2027-07-01T00:00");
  EXPECT_TRUE(first != std::string::npos && second != std::string::npos &&
              third != std::string::npos && first < second && second < third)
      << list;
  // Inside the quoted name, the escape byte shows as \x1B and the newline as \n.
  EXPECT_TRUE(Has(list, "\\x1B[31mred\\nline.toml\"")) << list;
  EXPECT_FALSE(Has(list, "\x1b")) << "a raw escape reached the terminal";
  EXPECT_TRUE(Has(list, "the standard show")) << list;

  // The same ID is disarmed twice; the second time nothing is armed with it, hence status 2.
  ASSERT_EQ(user.Program(kNow, false, {"--disarm", "2"}, &said), 0) << said;
  EXPECT_EQ(user.Program(kNow, false, {"--disarm", "2"}, &said), 2);
  ASSERT_EQ(user.Program(kNow, false, {"--armed"}, &list), 0);
  EXPECT_FALSE(Has(list, "\n2  ")) << list;
  EXPECT_TRUE(Has(list, "\n3  ")) << list;
  // The autostart entry stays while greetings remain armed and goes once all are disarmed.
  EXPECT_TRUE(std::filesystem::exists(user.AutostartEntry()));
  ASSERT_EQ(user.Program(kNow, false, {"--disarm", "all"}, &said), 0) << said;
  EXPECT_TRUE(Has(said, "disarmed 3")) << said;
  EXPECT_EQ(user.ArmedFiles(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(user.AutostartEntry()));
  ASSERT_EQ(user.Program(kNow, false, {"--armed"}, &list), 0);
  EXPECT_TRUE(Has(list, "nothing is armed")) << list;
}

}  // namespace
}  // namespace gs::test
