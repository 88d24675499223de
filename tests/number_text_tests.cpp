// The text of a single-precision number: rounding, the two forms, the sign.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/number_text/number_text.h"
#include "support/sandbox.h"

namespace {

using platform::format_single_bytes;

struct Case {
    float value;
    const char* text;
};

void expect_texts(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        EXPECT_EQ(format_single_bytes(c->value), c->text)
            << "value " << std::hexfloat << c->value << std::defaultfloat
            << " (" << c->value << ")";
    }
}

TEST(FormatSingle, FixedFormDropsTrailingZerosAndTheZeroAheadOfThePoint) {
    const Case cases[] = {
        {0.0f, " 0"},
        {1.0f, " 1"},
        {10.0f, " 10"},
        {1.5f, " 1.5"},
        {0.125f, " .125"},
        {-1.5f, "-1.5"},
        {-0.5f, "-.5"},
        {0.1f, " .1"},
        {100.0f, " 100"},
        {8388608.0f, " 8388608"},
        {9999999.0f, " 9999999"},
        {123.456f, " 123.456"},
        {1.0e-7f, " .0000001"},
        {1.2e-6f, " .0000012"},
        {0.1234567f, " .1234567"},
    };
    expect_texts(std::begin(cases), std::end(cases));
}

TEST(FormatSingle, RoundsToSevenSignificantDigits) {
    const Case cases[] = {
        // 1234567.5 is exact in single precision: a tie, to even.
        {1234567.5f, " 1234568"},
        {0.1234567891f, " .1234568"},
        {2.0f / 3.0f, " .6666667"},
        {1.0f / 3.0f, " .3333333"},
        // Rounding up carries into the next power of ten.
        {1.0e-6f, " .000001"},  // 9.99999997E-07 as a float
        {9.9999997e-10f, " 1E-09"},
    };
    expect_texts(std::begin(cases), std::end(cases));
}

TEST(FormatSingle, ExponentFormFromExponentSevenOrTooManyLeadingZeros) {
    const Case cases[] = {
        {1.0e7f, " 1E+07"},
        {123456789.0f, " 1.234568E+08"},
        {16777216.0f, " 1.677722E+07"},
        {-1.5e7f, "-1.5E+07"},
        {3.4028235e38f, " 3.402823E+38"},
        // Below 1 the form depends on the digits too: e - n = -9 is the first
        // exponent form, so a fixed form never has more than 7 decimals.
        {1.0e-8f, " 1E-08"},
        {1.2e-7f, " 1.2E-07"},
        {0.01234567f, " 1.234567E-02"},
        {0.0123456f, " .0123456"},
        {0.001234567f, " 1.234567E-03"},
        {-2.5e-10f, "-2.5E-10"},
        {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
    };
    expect_texts(std::begin(cases), std::end(cases));
}

TEST(FormatSingle, ZeroOfEitherSignAndNonFiniteValues) {
    const Case cases[] = {
        {-0.0f, " 0"},
        {std::numeric_limits<float>::infinity(), " INF"},
        {-std::numeric_limits<float>::infinity(), "-INF"},
        {std::numeric_limits<float>::quiet_NaN(), " NAN"},
    };
    expect_texts(std::begin(cases), std::end(cases));
}

TEST(FormatSingle, EveryRecordNumberIsABlankAndPlainDigits) {
    // The record view prints 1 to 8388608; sample the range and its ends.
    for (int k = 1; k <= 8388608; k = k < 100 ? k + 1 : k * 3 + 7) {
        const std::string expected = " " + std::to_string(k);
        EXPECT_EQ(format_single_bytes(static_cast<float>(k)), expected) << k;
    }
    EXPECT_EQ(format_single_bytes(8388607.0f), " 8388607");
    EXPECT_EQ(format_single_bytes(8388608.0f), " 8388608");
}

TEST(FormatSingle, GivesATemporaryText) {
    const test_support::Sandbox sandbox;
    platform::Text* text = platform::format_single(-0.125f);
    EXPECT_EQ(text->bytes, "-.125");
    EXPECT_TRUE(text->temporary);
    EXPECT_EQ(platform::temp_text_count(), 1u);
}

}  // namespace
