// The tray picture pixel by pixel: size, colour type and the exact black rectangles, one table over the cases
// that fix the geometry. Each picture is also written to tray-pictures/ in the build folder for a look.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tray/picture.h"
#include "tray/render.h"

namespace vesk::tray {
namespace {

using testing::black_spans;
using testing::decode_picture;

void keep_for_a_look(const std::string& name, const std::vector<std::uint8_t>& png) {
  std::filesystem::create_directories("tray-pictures");
  std::ofstream("tray-pictures/" + name + ".png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

struct Case {
  std::string name;
  std::vector<double> progress;
  TrayIconSpec spec;
  int width, height;
  // Expected black spans per row range: rows [from, to] all carry `spans`; every other row is empty.
  int from, to;
  std::string spans;
  // An optional second band (shorter bars), rows [from2, to2] carry spans2 (may be empty: no second band).
  int from2, to2;
  std::string spans2;
};

std::string sixteen_bars() {
  std::string s;
  for (int i = 0; i < 16; ++i) s += (i ? "," : "") + std::to_string(i * 6) + "-" + std::to_string(i * 6 + 1);
  return s;
}

TEST(RenderTrayIcon, DrawsExactlyTheBarsOfEachCase) {
  const std::vector<Case> cases = {
      {"startup", {}, {32, 44, 8, false}, 32, 44, 39, 39, "0-7,12-19,24-31", -1, -1, ""},
      {"half", {50}, {32, 44, 8, false}, 32, 44, 22, 39, "0-31", -1, -1, ""},
      {"full-and-empty", {100, 0}, {32, 44, 8, false}, 32, 44, 39, 39, "0-13,18-31", 4, 38, "0-13"},
      {"half-percent", {0.5}, {32, 44, 8, false}, 32, 44, 38, 39, "0-31", -1, -1, ""},
      {"zero", {0}, {32, 44, 8, false}, 32, 44, 39, 39, "0-31", -1, -1, ""},
      {"over-full", {150}, {32, 44, 8, false}, 32, 44, 4, 39, "0-31", -1, -1, ""},
      {"negative-and-infinite",
       {-3, INFINITY, -INFINITY},
       {36, 44, 8, false},
       36,
       44,
       39,
       39,
       "0-8,13-21,26-34",
       4,
       38,
       "13-21"},
      {"sixteen", std::vector<double>(16, 100), {96, 44, 255, false}, 96, 44, 4, 39, sixteen_bars(), -1, -1, ""},
      {"seventeen", std::vector<double>(17, 100), {96, 44, 255, false}, 96, 44, 4, 39, sixteen_bars(), -1, -1, ""},
      {"width-zero", {50}, {0, 44, 8, false}, 1, 44, -1, -1, "", -1, -1, ""},
      {"width-one", {50}, {1, 44, 8, false}, 1, 44, -1, -1, "", -1, -1, ""},
      {"too-low", {50}, {32, 8, 8, false}, 32, 8, -1, -1, "", -1, -1, ""},
      {"template-44", {50}, {32, 44, 8, true}, 32, 44, 22, 39, "0-31", -1, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto png = render_tray_icon(c.progress, c.spec);
    ASSERT_TRUE(png.has_value()) << png.error();
    keep_for_a_look(c.name, *png);
    const auto picture = decode_picture(*png);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.colour_type, 6);  // RGBA
    for (int y = 0; y < picture.height; ++y) {
      std::string expected;
      if (y >= c.from && y <= c.to) expected = c.spans;
      if (y >= c.from2 && y <= c.to2) expected = c.spans2;
      EXPECT_EQ(black_spans(picture, y), expected) << "row " << y;
      EXPECT_EQ(picture.rows[static_cast<std::size_t>(y)].find('?'), std::string::npos) << "row " << y;
    }
  }
}

TEST(RenderTrayIcon, FailsWithItsTexts) {
  const double one[] = {50};
  auto wrong_template = render_tray_icon(one, {32, 45, 8, true});
  ASSERT_FALSE(wrong_template.has_value());
  EXPECT_EQ(wrong_template.error(), "macOS template tray icons must be rendered at 44px height");
  auto huge = render_tray_icon(one, {4000000000u, 44, 8, false});
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), "invalid tray size");
}

// The pixmap the item sends comes straight off the drawing surface; it holds exactly what decoding the PNG of the
// same picture gave, byte for byte, and an opaque black pixel is the bytes ff 00 00 00 (alpha first).
TEST(DrawTrayIcon, PixmapIsThePngPixelForPixel) {
  struct Case {
    std::vector<double> progress;
    TrayIconSpec spec;
  };
  const std::vector<Case> cases = {{{}, {32, 44, 8, false}},
                                   {{0, 50, 100}, {36, 44, 8, false}},
                                   {{12.5, 98.62}, {32, 44, 8, false}},
                                   {std::vector<double>(17, 70), {96, 44, 255, false}},
                                   {{50}, {32, 44, 8, true}},
                                   {{50}, {0, 44, 8, false}},
                                   {{50}, {32, 8, 8, false}}};
  for (const auto& c : cases) {
    auto pixmap = draw_tray_icon(c.progress, c.spec);
    auto png = render_tray_icon(c.progress, c.spec);
    ASSERT_TRUE(pixmap.has_value()) << pixmap.error();
    ASSERT_TRUE(png.has_value()) << png.error();
    const TrayPicture decoded = testing::pixmap_of_png(*png);
    ASSERT_EQ(decoded.argb.size(), std::size_t{decoded.width} * decoded.height * 4);
    EXPECT_EQ(*pixmap, decoded) << c.spec.width << "x" << c.spec.height << ", " << c.progress.size() << " bars";
  }
  // The placeholder bars stand on row 39 from x = 0: its first pixel is black, the one above it clear.
  auto start_up = draw_tray_icon({}, {32, 44, 8, false});
  ASSERT_TRUE(start_up.has_value());
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * start_up->width + x) * 4;
    return std::vector<std::uint8_t>(start_up->argb.begin() + static_cast<std::ptrdiff_t>(i),
                                     start_up->argb.begin() + static_cast<std::ptrdiff_t>(i + 4));
  };
  EXPECT_EQ(at(0, 39), (std::vector<std::uint8_t>{0xff, 0, 0, 0}));
  EXPECT_EQ(at(0, 38), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(DrawTrayIcon, FailsWithTheRenderersTexts) {
  const double one[] = {50};
  auto wrong_template = draw_tray_icon(one, {32, 45, 8, true});
  ASSERT_FALSE(wrong_template.has_value());
  EXPECT_EQ(wrong_template.error(), "macOS template tray icons must be rendered at 44px height");
  auto huge = draw_tray_icon(one, {4000000000u, 44, 8, false});
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), "invalid tray size");
}

TEST(RenderTrayIcon, BarHeightsFollowProgress) {
  struct H {
    double progress;
    std::uint32_t height;
  };
  for (auto c : {H{-1, 1}, H{0, 1}, H{0.1, 2}, H{6.9, 2}, H{7, 3}, H{25, 9}, H{50, 18}, H{75, 27}, H{98.6, 35},
                 H{98.62, 36}, H{100, 36}, H{1e9, 36}, H{NAN, 1}}) {
    EXPECT_EQ(bar_height(c.progress, 44), c.height) << c.progress;
  }
}

TEST(FitBarCount, KeepsBarsAtLeastTwoPixelsWide) {
  struct F {
    std::uint32_t width;
    std::uint8_t max_bars;
    std::size_t entries, bars;
  };
  for (auto c : {F{96, 255, 17, 16}, F{96, 8, 17, 8}, F{96, 0, 5, 1}, F{32, 8, 2, 2}, F{1, 8, 3, 0}, F{2, 8, 3, 1},
                 F{7, 8, 3, 1}, F{8, 8, 3, 2}, F{0, 8, 0, 0}}) {
    EXPECT_EQ(fit_bar_count(c.width, c.max_bars, c.entries), c.bars) << c.width << " " << int(c.max_bars);
  }
}

}  // namespace
}  // namespace vesk::tray
