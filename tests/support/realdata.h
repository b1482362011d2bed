// The real planning folders and agent logs that others wrote (../shared/realdata beside the checkout), and the
// guard of a test that reads them. A checkout without that folder skips such a test with one line saying so; CI has
// the folder and sets VESK_REALDATA_REQUIRED=1, so there a missing folder fails the test instead of skipping it.
//
//   TEST(Something, OnRealData) {
//     VESK_NEEDS_REALDATA();
//     fs::copy(vesk::testing::realdata_dir() / "planning", …);
//   }
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vesk::testing {

// VESK_REALDATA_DIR when set, else ../shared/realdata beside the checkout.
std::filesystem::path realdata_dir();

// Why a test cannot read the real data (the folder is missing), or nothing when it can.
std::optional<std::string> realdata_missing();

// True when a missing real-data folder fails the tests that need it (VESK_REALDATA_REQUIRED=1, set by CI).
bool realdata_required();

}  // namespace vesk::testing

// Ends the current test (or fixture SetUp) when the real data is missing: a skip, or a failure where it is required.
// For test bodies, which include GoogleTest themselves (this header does not, as benchmarks include it too).
#define VESK_NEEDS_REALDATA()                                                       \
  do {                                                                              \
    if (const auto vesk_realdata_why = ::vesk::testing::realdata_missing()) {       \
      if (::vesk::testing::realdata_required()) GTEST_FAIL() << *vesk_realdata_why; \
      GTEST_SKIP() << *vesk_realdata_why;                                           \
    }                                                                               \
  } while (false)
