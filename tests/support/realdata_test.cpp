// The real-data guard: a folder that is there is used, a missing one is named in one line, and only
// VESK_REALDATA_REQUIRED=1 turns the skip into a failure.
#include "support/realdata.h"

#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace vesk::testing {
namespace {

void needs_realdata() {
  VESK_NEEDS_REALDATA();
}

TEST(Realdata, AMissingFolderIsNamedAndFailsOnlyWhereRequired) {
  TempDir dir;
  const std::string absent = (dir / "absent").string();
  struct Case {
    std::string place;
    const char* required;
    bool missing;
    bool is_required;
  };
  for (const auto& c : {Case{dir.path().string(), "1", false, true}, Case{absent, nullptr, true, false},
                        Case{absent, "0", true, false}, Case{absent, "1", true, true}}) {
    ScopedEnv place("VESK_REALDATA_DIR", c.place.c_str());
    ScopedEnv required("VESK_REALDATA_REQUIRED", c.required);
    EXPECT_EQ(realdata_dir(), c.place);
    const auto why = realdata_missing();
    EXPECT_EQ(why.has_value(), c.missing) << c.place;
    if (why) {
      EXPECT_EQ(*why, "no real data at " + absent + " (a checkout without ../shared/realdata beside it)");
    }
    EXPECT_EQ(realdata_required(), c.is_required) << (c.required ? c.required : "unset");
  }
  ScopedEnv place("VESK_REALDATA_DIR", absent.c_str());
  ScopedEnv required("VESK_REALDATA_REQUIRED", "1");
  EXPECT_FATAL_FAILURE(needs_realdata(), "no real data at");
}

}  // namespace
}  // namespace vesk::testing
