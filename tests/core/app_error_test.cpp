#include "core/app_error.h"

#include <gtest/gtest.h>

namespace vesk {

TEST(AppError, JsonFormAndDisplayText) {
  struct Case {
    AppError error;
    std::string json;
    std::string display;
  };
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
  EXPECT_EQ(AppError::invalid_scan_root("/h", "r").debug(), R"(InvalidScanRoot { path: "/h", reason: "r" })");
  EXPECT_EQ(AppError::store("m\n").debug(), R"(Store { message: "m\n" })");
}

}  // namespace vesk
