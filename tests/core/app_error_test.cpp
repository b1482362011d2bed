/*
 * Pins the text forms of AppError and the way VESK_TRY passes errors on. The first test compares
 * JSON, display and debug text, and the second follows an errno value into the code, the number
 * and the message. The last test runs a small chain in which quarter calls half and then
 * check_even, so that a failure in either step has to come out of quarter as it was made.
 */
#include "core/app_error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace vesk {

TEST(AppError, JsonFormAndDisplayText) {
  struct Case {
    AppError error;
    std::string json;
    std::string display;
  };
  // For invalid_scan_root the reason appears twice in the JSON, as message and as reason, while
  // the display text leaves the path out.
  const Case cases[] = {
      {AppError::store("project not found"), R"({"kind":"store","message":"project not found"})", "project not found"},
      {AppError::store(""), R"({"kind":"store","message":""})", ""},
      {AppError::settings("x"), R"({"kind":"settings","message":"x"})", "x"},
      {AppError::io("a\"b"), R"({"kind":"io","message":"a\"b"})", "a\"b"},
      {AppError::invalid_scan_root("/home/ada", "too broad"),
       R"({"kind":"invalidScanRoot","message":"too broad","path":"/home/ada","reason":"too broad"})", "too broad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_json(), c.json);
    EXPECT_EQ(c.error.display(), c.display);
  }
  // debug() escapes what it quotes: the real newline in the store message below comes out as a
  // backslash and an n.
  EXPECT_EQ(AppError::invalid_scan_root("/h", "r").debug(), R"(InvalidScanRoot { path: "/h", reason: "r" })");
  EXPECT_EQ(AppError::store("m\n").debug(), R"(Store { message: "m\n" })");
}

TEST(AppError, OsFailuresCarryTheirErrnoAndTheSystemText) {
  const auto bare = AppError::os(ENOENT);
  EXPECT_EQ(bare.kind(), AppError::Kind::Io);
  EXPECT_EQ(bare.code(), AppError::Code::Os);
  EXPECT_EQ(bare.os_error(), ENOENT);
  EXPECT_EQ(bare.message(), "No such file or directory (os error 2)");
  EXPECT_EQ(AppError::os(EACCES, "cannot open /x").message(), "cannot open /x: Permission denied (os error 13)");
  // The raw string needs the delimiter j because the expected text itself holds a closing
  // parenthesis followed by a quote, which would end a plain R literal early.
  EXPECT_EQ(AppError::os(EACCES, "x").to_json(), R"j({"kind":"io","message":"x: Permission denied (os error 13)"})j");
  // with_os_error adds the number and switches the code to Os, but keeps the kind and leaves the
  // message as worded, with no system text appended.
  const auto worded = AppError::settings("cannot write x: denied").with_os_error(EACCES);
  EXPECT_EQ(worded.kind(), AppError::Kind::Settings);
  EXPECT_EQ(worded.code(), AppError::Code::Os);
  EXPECT_EQ(worded.os_error(), EACCES);
  EXPECT_EQ(worded.message(), "cannot write x: denied");
  EXPECT_EQ(AppError::io("m").code(), AppError::Code::Unspecified);
  EXPECT_EQ(AppError::io("m").os_error(), 0);
}

namespace {
Result<int> half(int n) {
  if (n % 2 != 0) return fail(AppError::store("odd", AppError::Code::InvalidArgument));
  return n / 2;
}
Result<void> check_even(int n) {
  if (n % 2 != 0) return fail(AppError::io("odd"));
  return {};
}
// VESK_TRY serves here both as an expression that yields a value and as a bare statement on
// Result<void>. For 8, half gives 4, check_even accepts it and the result is 2. For 3, half fails
// with the store error. For 6, half gives 3 and check_even fails with the io error.
Result<int> quarter(int n) {
  const int h = VESK_TRY(half(n));
  VESK_TRY(check_even(h));
  return h / 2;
}
}  // namespace

TEST(AppError, TryYieldsTheValueOrReturnsTheErrorUnchanged) {
  EXPECT_EQ(quarter(8), 2);
  const auto odd = quarter(3);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().code(), AppError::Code::InvalidArgument);
  EXPECT_EQ(odd.error().message(), "odd");
  const auto odd_half = quarter(6);
  ASSERT_FALSE(odd_half);
  EXPECT_EQ(odd_half.error().kind(), AppError::Kind::Io);
}

}  // namespace vesk
