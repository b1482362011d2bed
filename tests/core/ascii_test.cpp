#include "core/ascii.h"

#include <ctype.h>
#include <locale.h>

#include <gtest/gtest.h>

namespace vesk {

// Every byte is classed as the C locale classes it, asked through a C locale object of its own, so the answer
// holds whatever locale the test process runs in.
TEST(Ascii, ClassesEveryByteAsTheCLocaleDoes) {
  locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  ASSERT_NE(c_locale, static_cast<locale_t>(nullptr));
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<unsigned char>(i);
    EXPECT_EQ(ascii::is_digit(c), isdigit_l(c, c_locale) != 0) << i;
    EXPECT_EQ(ascii::is_upper(c), isupper_l(c, c_locale) != 0) << i;
    EXPECT_EQ(ascii::is_lower(c), islower_l(c, c_locale) != 0) << i;
    EXPECT_EQ(ascii::is_alpha(c), isalpha_l(c, c_locale) != 0) << i;
    EXPECT_EQ(ascii::is_alnum(c), isalnum_l(c, c_locale) != 0) << i;
    EXPECT_EQ(ascii::is_xdigit(c), isxdigit_l(c, c_locale) != 0) << i;
    EXPECT_EQ(ascii::is_space(c), isspace_l(c, c_locale) != 0) << i;
    EXPECT_EQ(ascii::is_cntrl(c), iscntrl_l(c, c_locale) != 0) << i;
    EXPECT_EQ(ascii::is_print(c), isprint_l(c, c_locale) != 0) << i;
    EXPECT_EQ(ascii::is_graph(c), isgraph_l(c, c_locale) != 0) << i;
    EXPECT_EQ(ascii::is_punct(c), ispunct_l(c, c_locale) != 0) << i;
    EXPECT_EQ(static_cast<unsigned char>(ascii::to_lower(static_cast<char>(c))), tolower_l(c, c_locale)) << i;
  }
  freelocale(c_locale);
}

}  // namespace vesk
