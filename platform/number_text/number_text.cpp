// The text of a single-precision number.
//
// The value is rounded once, to 7 significant digits, by printing it as a
// double in "%.6e" form: a float widens to a double exactly, and the C
// library rounds that exact value correctly (ties to even). Everything after
// that works on the digit string and its decimal exponent alone, so the fixed
// form needs no second rounding: a value that already has n significant
// digits is exact at max(0, n - e - 1) decimals.
#include "platform/number_text/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

constexpr int significant_digits = 7;

struct Decimal {
    std::string digits;  // 1 to 7 digits, no trailing zero; empty for zero
    int exponent = 0;    // of the first digit
};

Decimal round_to_seven_digits(float value) {
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.*e", significant_digits - 1,
                  std::fabs(static_cast<double>(value)));
    // printed is "d.dddddde+XX": the digits sit at 0 and 2..7.
    Decimal decimal;
    decimal.digits.push_back(printed[0]);
    decimal.digits.append(printed + 2, significant_digits - 1);
    decimal.exponent = std::atoi(printed + significant_digits + 2);
    while (!decimal.digits.empty() && decimal.digits.back() == '0') {
        decimal.digits.pop_back();
    }
    return decimal;
}

std::string exponent_form(const Decimal& d) {
    std::string text(1, d.digits[0]);
    if (d.digits.size() > 1) text.append(".").append(d.digits, 1);
    const int magnitude = std::abs(d.exponent);
    text.push_back('E');
    text.push_back(d.exponent < 0 ? '-' : '+');
    text.push_back(static_cast<char>('0' + magnitude / 10));
    text.push_back(static_cast<char>('0' + magnitude % 10));
    return text;
}

// Without the zero ahead of the point: " .125", not " 0.125".
std::string fixed_form(const Decimal& d) {
    const int n = static_cast<int>(d.digits.size());
    if (d.exponent < 0) {
        std::string text(".");
        text.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        text.append(d.digits);
        return text;
    }
    const int whole_digits = d.exponent + 1;
    if (n <= whole_digits) {
        return d.digits +
               std::string(static_cast<std::size_t>(whole_digits - n), '0');
    }
    const auto point = static_cast<std::size_t>(whole_digits);
    return d.digits.substr(0, point) + "." + d.digits.substr(point);
}

}  // namespace

std::string format_single_bytes(float value) {
    // The program never prints these; they only must not break the rule below.
    if (std::isnan(value)) return " NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : " INF";

    const Decimal decimal = round_to_seven_digits(value);
    if (decimal.digits.empty()) return " 0";  // -0 as well

    const std::string sign = value < 0 ? "-" : " ";
    const int n = static_cast<int>(decimal.digits.size());
    if (decimal.exponent >= 7 || decimal.exponent - n <= -9) {
        return sign + exponent_form(decimal);
    }
    return sign + fixed_form(decimal);
}

Text* format_single(float value) {
    return make_temporary_text(format_single_bytes(value));
}

}  // namespace platform
