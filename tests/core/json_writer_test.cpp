/*
 * Checks the exact text JSON output takes, from single strings and doubles up to whole documents.
 * append_string and append_double add to a string the caller owns, while Writer gathers its own
 * text through chained calls and hands it out by text().
 */
#include "core/json_writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vesk::json {

TEST(JsonWriter, EscapesAsStored) {
  struct Case {
    std::string_view in, out;
  };
  for (auto c : {Case{"plain", R"("plain")"}, Case{"q\"b\\", R"("q\"b\\")"}, Case{"\b\t\n\f\r", R"("\b\t\n\f\r")"},
                 Case{"\x1f\x01", R"("\u001f\u0001")"}, Case{"a/b\x7f", "\"a/b\x7f\""},
                 Case{"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""}}) {
    std::string out;
    append_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(JsonWriter, NumbersKeepTheirKind) {
  struct Case {
    double in;
    std::string_view out;
  };
  // A whole double keeps its ".0" so that it reads back as floating point. JSON has no spelling
  // for NaN or infinity, hence null.
  for (auto c : {Case{100.0, "100.0"}, Case{0.5, "0.5"}, Case{-3.0, "-3.0"}, Case{1e300, "1e300"}, Case{1e-7, "1e-7"},
                 Case{1.5e16, "1.5e16"}, Case{std::numeric_limits<double>::quiet_NaN(), "null"},
                 Case{std::numeric_limits<double>::infinity(), "null"}, Case{0.1 + 0.2, "0.30000000000000004"}}) {
    std::string out;
    append_double(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(JsonWriter, CompactObjectsAndArrays) {
  Writer w;
  w.begin_object();
  w.key("a").integer(-1);
  w.key("b").begin_array().string("x").null().boolean(true).end_array();
  w.key("c").begin_object().end_object();
  w.key("d").string_or_null(std::nullopt);
  // The largest 64-bit unsigned value, which a signed integer could not hold.
  w.key("e").unsigned_integer(18446744073709551615ull);
  w.end_object();
  EXPECT_EQ(w.text(), R"({"a":-1,"b":["x",null,true],"c":{},"d":null,"e":18446744073709551615})");
}

}  // namespace vesk::json
