// The launch argument --autostart: exact, case-sensitive, in any position, the program path included; and the
// process's own arguments as /proc records them.
#include "app/launch_args.h"

#include <gtest/gtest.h>

namespace vesk::app_main {
namespace {

// The argument list is passed in, so the rows do not depend on how the test program was started.
TEST(LaunchArgs, StartedFromAutostartOnlyOnTheExactArgument) {
  struct Case {
    std::vector<std::string> args;
    bool expected;
  };
  // The row with length 12 holds the 11 characters of --autostart and a NUL, which a comparison as
  // C strings would wrongly accept. The last row is one single argument, which must not be split
  // at its space.
  const Case cases[] = {
      {{"/usr/bin/vesk-dashboard", "--autostart"}, true},
      {{"/usr/bin/vesk-dashboard", "--automation", "--autostart", "x"}, true},
      {{"--autostart"}, true},  // the program path itself
      {{"/usr/bin/vesk-dashboard"}, false},
      {{}, false},
      {{"/usr/bin/vesk-dashboard", "--AUTOSTART"}, false},
      {{"/usr/bin/vesk-dashboard", "--Autostart"}, false},
      {{"/usr/bin/vesk-dashboard", "--autostart=1"}, false},
      {{"/usr/bin/vesk-dashboard", "--autostartx"}, false},
      {{"/usr/bin/vesk-dashboard", " --autostart"}, false},
      {{"/usr/bin/vesk-dashboard", "-autostart"}, false},
      {{"/usr/bin/vesk-dashboard", "autostart"}, false},
      {{"/usr/bin/vesk-dashboard", std::string("--autostart\0", 12)}, false},
      {{"/usr/bin/vesk-dashboard --autostart"}, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    // The brackets make stray spaces and the borders between arguments visible in a failure
    // message.
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(started_from_autostart(c.args), c.expected) << shown;
  }
}

TEST(LaunchArgs, ProcessArgumentsStartWithTheProgram) {
  const auto args = process_arguments();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args.front().find("app_tests"), std::string::npos) << args.front();
  // Without a list, the process's own arguments are looked at, so this holds only while the test
  // run itself is not given --autostart.
  EXPECT_FALSE(started_from_autostart());
}

}  // namespace
}  // namespace vesk::app_main
