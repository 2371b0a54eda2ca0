// The recorder's --size: the sizes people record for screens and for phones
// (upright) are taken, anything odd, tiny or beyond 4K in either direction
// is a usage error that says what is accepted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "show/command_line.h"

namespace gs {
namespace {

TEST(RecordSize, LandscapeAndUprightSizesUpTo4K) {
  const struct {
    const char* size;
    bool taken;
  } cases[] = {
      {"1920x1080", true},  {"1080x1920", true},  {"1440x2560", true},  {"2160x3840", true},
      {"3840x2160", true},  {"320x240", true},    {"240x320", true},    {"720x720", true},
      {"3842x2160", false}, {"2160x3842", false}, {"2162x3840", false}, {"4000x400", false},
      {"318x240", false},   {"240x318", false},   {"238x320", false},   {"200x200", false},
      {"1081x1920", false}, {"1080x1921", false}, {"0x0", false},       {"x1080", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Result<CommandLine> line = ParseCommandLine({"--record", "show.mp4", "--size", c.size});
    ASSERT_EQ(line.ok(), c.taken) << (line ? "" : line.reason());
    if (line) {
      EXPECT_EQ(std::to_string(line->width) + "x" + std::to_string(line->height), c.size);
    } else {
      EXPECT_NE(line.reason().find("from 320x240 to 3840x2160 or upright"), std::string::npos)
          << line.reason();
    }
  }
}

}  // namespace
}  // namespace gs
