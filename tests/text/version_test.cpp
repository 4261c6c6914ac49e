/*
 * Checks that Version reads only the decimal number a text starts with. It skips leading blanks, a
 * plus sign, trailing zeros and anything after the number. Text that starts with no digit or point
 * counts as 0. It also checks that <, > and != agree on one order.
 */
#include "text/version.h"

#include <gtest/gtest.h>

namespace vokalin {
namespace {

// A version text is the decimal number it starts with.
TEST(Version, DecimalAtTheStart) {
    // Each text must equal the Version of its plain form. "inf", "nan" and exponents are not read
    // as floating-point text would read them; "1e39" must still be just 1.
    struct Case {
        const char* text;
        const char* same_as;
    };
    for (const Case& c : {
             Case{"3.00", "3"},
             Case{"3.0", "3"},
             Case{"3.000", "3"},
             Case{"  3.10", "3.1"},
             Case{"+3.10", "3.1"},
             Case{"3.01beta", "3.01"},
             Case{".5", "0.5"},
             Case{"", "0"},
             Case{"x3", "0"},
             Case{"\xB0\xA1", "0"},
             // words and exponents are not decimal numbers
             Case{"inf", "0"},
             Case{"-inf", "0"},
             Case{"nan", "0"},
             Case{"3e1", "3"},
             Case{"1e39", "1"},
         }) {
        EXPECT_EQ(Version(c.text), Version(c.same_as)) << c.text;
    }
}

// Text that is no number counts as 0, so it sits below "0.01" and "3.00", while "-1" keeps its
// sign and sits below "0".
TEST(Version, OneOrderForEveryComparison) {
    struct Case {
        const char* lower;
        const char* higher;
    };
    for (const Case& c : {
             Case{"3.00", "3.1"},
             Case{"3.01", "3.1"},
             Case{"2.90", "3.00"},
             Case{"", "0.01"},
             Case{"new", "3.00"},
             Case{"-1", "0"},
             // the published "inf" is no version above every other
             Case{"inf", "3.00"},
         }) {
        const Version lower(c.lower), higher(c.higher);
        EXPECT_LT(lower, higher) << c.lower << " " << c.higher;
        EXPECT_GT(higher, lower) << c.lower << " " << c.higher;
        EXPECT_NE(lower, higher) << c.lower << " " << c.higher;
    }
}

}  // namespace
}  // namespace vokalin
