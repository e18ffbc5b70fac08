// AsciiToUtf8, Replace and itos.
#include "xlsExcel.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

namespace {

using namespace std::string_literals;

// Bytes in hexadecimal, for failure messages of binary texts.
std::string Hex(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : text) {
        if (!hex.empty()) hex += ' ';
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// A test name from a case's description: letters and digits, words joined in CamelCase.
std::string CaseName(const char* what) {
    std::string name;
    bool upper = true;
    for (const char* c = what; *c; ++c) {
        const bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                           (*c >= '0' && *c <= '9');
        if (!alnum) {
            upper = true;
            continue;
        }
        name += upper && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
        upper = false;
    }
    return name;
}

struct ConversionCase {
    const char* what;
    std::string input;
    std::string expected;
};
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.what; }

class AsciiToUtf8Bytes : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(AsciiToUtf8Bytes, ConvertsAsExpected) {
    const ConversionCase& c = GetParam();
    const std::string converted = AsciiToUtf8(c.input);
    EXPECT_EQ(Hex(c.expected), Hex(converted)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Text, AsciiToUtf8Bytes,
    ::testing::Values(
        ConversionCase{"empty", "", ""},
        ConversionCase{"plain ASCII", "abc XYZ 09", "abc XYZ 09"},
        ConversionCase{"markup is not escaped here", "a&b<c>\"d'", "a&b<c>\"d'"},
        ConversionCase{"ISO 8859-1 e grave alone", "\xE8", "\xC3\xA8"},
        ConversionCase{"ISO 8859-1 word", "caff\xE8 e t\xE8", "caff\xC3\xA8 e t\xC3\xA8"},
        ConversionCase{"lowest 8-bit byte", "\x80", "\xC2\x80"},
        ConversionCase{"highest byte", "\xFF", "\xC3\xBF"},
        ConversionCase{"tab", "a\tb", "a b"},
        ConversionCase{"line ends", "a\r\nb", "a  b"},
        ConversionCase{"NUL", "a\0b"s, "a b"},
        ConversionCase{"unit separator", "\x1F", " "},
        ConversionCase{"DEL is copied", "\x7F", "\x7F"},
        // Well-formed UTF-8 stays as it is: text from a UTF-8 database is not garbled.
        ConversionCase{"UTF-8 e grave", "caff\xC3\xA8", "caff\xC3\xA8"},
        ConversionCase{"UTF-8 euro sign", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
        ConversionCase{"UTF-8 four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        ConversionCase{"UTF-8 U+0080", "\xC2\x80", "\xC2\x80"},
        ConversionCase{"UTF-8 U+D7FF", "\xED\x9F\xBF", "\xED\x9F\xBF"},
        ConversionCase{"UTF-8 U+E000", "\xEE\x80\x80", "\xEE\x80\x80"},
        ConversionCase{"UTF-8 U+FFFD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        ConversionCase{"UTF-8 U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        ConversionCase{"UTF-8 then ISO 8859-1", "\xC3\xA8\xE8", "\xC3\xA8\xC3\xA8"},
        // Anything else is taken byte by byte as ISO 8859-1.
        ConversionCase{"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        ConversionCase{"overlong lead C1", "\xC1\xBF", "\xC3\x81\xC2\xBF"},
        ConversionCase{"overlong three bytes", "\xE0\x80\x80", "\xC3\xA0\xC2\x80\xC2\x80"},
        ConversionCase{"overlong four bytes", "\xF0\x80\x80\x80",
                       "\xC3\xB0\xC2\x80\xC2\x80\xC2\x80"},
        ConversionCase{"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        ConversionCase{"U+FFFE", "\xEF\xBF\xBE", "\xC3\xAF\xC2\xBF\xC2\xBE"},
        ConversionCase{"U+FFFF", "\xEF\xBF\xBF", "\xC3\xAF\xC2\xBF\xC2\xBF"},
        ConversionCase{"above U+10FFFF", "\xF4\x90\x80\x80",
                       "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        ConversionCase{"lead byte F5", "\xF5\x80\x80\x80", "\xC3\xB5\xC2\x80\xC2\x80\xC2\x80"},
        ConversionCase{"lone continuation", "a\x80z", "a\xC2\x80z"},
        ConversionCase{"sequence cut by the end", "\xE2\x82", "\xC3\xA2\xC2\x82"},
        ConversionCase{"sequence cut by ASCII", "\xE2\x82" "a", "\xC3\xA2\xC2\x82" "a"},
        ConversionCase{"lead byte at the end", "ab\xC3", "ab\xC3\x83"},
        ConversionCase{"two lead bytes", "\xC3\xC3\xA8", "\xC3\x83\xC3\xA8"}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return CaseName(info.param.what); });

// The output keeps to 3997 bytes: a character is taken while at most 3995 bytes are out, and
// only when it fits whole.
struct LengthCase {
    const char* what;
    std::string input;
    std::size_t expectedLength;
    std::string expectedEnd;  // the last bytes of the output
};
void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.what; }

class AsciiToUtf8Limit : public ::testing::TestWithParam<LengthCase> {};

TEST_P(AsciiToUtf8Limit, CutsBetweenCharacters) {
    const LengthCase& c = GetParam();
    const std::string converted = AsciiToUtf8(c.input);
    EXPECT_EQ(c.expectedLength, converted.size()) << c.what;
    ASSERT_GE(converted.size(), c.expectedEnd.size()) << c.what;
    EXPECT_EQ(Hex(c.expectedEnd), Hex(converted.substr(converted.size() - c.expectedEnd.size())))
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Text, AsciiToUtf8Limit,
    ::testing::Values(
        LengthCase{"5000 bytes 0xE0", std::string(5000, '\xE0'), 3996, "\xC3\xA0\xC3\xA0"},
        LengthCase{"5000 letters", std::string(5000, 'a'), 3996, "aa"},
        LengthCase{"3996 letters fit", std::string(3996, 'a'), 3996, "aa"},
        LengthCase{"3995 letters and e grave", std::string(3995, 'a') + "\xE8", 3997,
                   "a\xC3\xA8"},
        LengthCase{"3996 letters and e grave", std::string(3996, 'a') + "\xE8", 3996, "aa"},
        LengthCase{"euro sign fits", std::string(3994, 'a') + "\xE2\x82\xAC", 3997,
                   "a\xE2\x82\xAC"},
        LengthCase{"euro sign does not fit", std::string(3995, 'a') + "\xE2\x82\xAC" "b",
                   3995, "aa"},
        LengthCase{"four bytes fit", std::string(3993, 'a') + "\xF0\x9F\x98\x80", 3997,
                   "a\xF0\x9F\x98\x80"},
        LengthCase{"four bytes do not fit", std::string(3994, 'a') + "\xF0\x9F\x98\x80", 3994,
                   "aa"},
        LengthCase{"UTF-8 two bytes", [] {
                       std::string s;
                       for (int i = 0; i < 2500; ++i) s += "\xC3\xA8";
                       return s;
                   }(),
                   3996, "\xC3\xA8\xC3\xA8"},
        LengthCase{"tabs", std::string(5000, '\t'), 3996, "  "}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return CaseName(info.param.what); });

struct ReplaceCase {
    const char* what;
    std::string source;
    std::string pattern;
    std::string replacement;
    std::string expected;
};
void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.what; }

class ReplaceText : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceText, Substitutes) {
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(c.expected, Replace(c.source, c.pattern, c.replacement)) << c.what;
}

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Text, ReplaceText,
    ::testing::Values(
        ReplaceCase{"one ampersand", "a&b", "&", "&amp;", "a&amp;b"},
        ReplaceCase{"every occurrence", "<a><b>", "<", "&lt;", "&lt;a>&lt;b>"},
        ReplaceCase{"empty pattern", "a&b", "", "&amp;", "a&b"},
        ReplaceCase{"empty source", "", "&", "&amp;", ""},
        ReplaceCase{"no occurrence", "abc", "&", "&amp;", "abc"},
        ReplaceCase{"empty replacement deletes", "a--b--c", "--", "", "abc"},
        ReplaceCase{"no overlapping", "aaa", "aa", "b", "ba"},
        ReplaceCase{"pattern of 100 characters", "x" + std::string(100, 'p') + "y",
                    std::string(100, 'p'), "z", "x" + std::string(100, 'p') + "y"},
        ReplaceCase{"pattern of 99 characters", "x" + std::string(99, 'p') + "y",
                    std::string(99, 'p'), "z", "xzy"},
        ReplaceCase{"replacement of 100 characters", "a&b", "&", std::string(100, 'r'),
                    "a&b"},
        ReplaceCase{"replacement of 99 characters", "a&b", "&", std::string(99, 'r'),
                    "a" + std::string(99, 'r') + "b"},
        ReplaceCase{"3000 ampersands", std::string(3000, '&'), "&", "&amp;",
                    Repeat("&amp;", 799) + std::string(2201, '&')},
        ReplaceCase{"the limit stops at a replacement",
                    std::string(3996, 'x') + "&" + std::string(10, 'y') + "&", "&", "&amp;",
                    std::string(3996, 'x') + "&" + std::string(10, 'y') + "&"},
        ReplaceCase{"the limit stops at the text before an occurrence",
                    "&" + std::string(3999, 'x') + "&z", "&", "&amp;",
                    "&amp;" + std::string(3999, 'x') + "&z"},
        ReplaceCase{"the text after the last occurrence is not limited",
                    "&" + std::string(5000, 'x'), "&", "&amp;",
                    "&amp;" + std::string(5000, 'x')}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return CaseName(info.param.what); });

TEST(Itos, WritesDecimal) {
    const struct {
        int32_t value;
        const char* expected;
    } cases[] = {
        {-90, "-90"},         {0, "0"},
        {7, "7"},             {1000000, "1000000"},
        {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, itos(c.value)) << c.value;
}

}  // namespace
