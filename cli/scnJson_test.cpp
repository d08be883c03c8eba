// JsonString: every output is a JSON string in valid UTF-8, whatever bytes
// a scenario or catalogue in a single-byte code page holds.
#include "scnJson.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kestrova::cli::JsonString;

// The table row has a case name, the input bytes and the exact expected literal.
struct JsonCase {
  const char* name;
  std::string text;
  std::string json;
};

// With this, gtest prints the case name on failure instead of the struct's bytes.
void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

class Json : public ::testing::TestWithParam<JsonCase> {};

TEST_P(Json, IsAValidUtf8Literal) { EXPECT_EQ(JsonString(GetParam().text), GetParam().json); }

INSTANTIATE_TEST_SUITE_P(
    Table, Json,
    ::testing::Values(JsonCase{"plain", "hello", "\"hello\""},
                      JsonCase{"quotes, backslash, controls", "a\"b\\c\n\x01", "\"a\\\"b\\\\c\\u000a\\u0001\""},
                      JsonCase{"UTF-8 of two, three and four bytes", "\xD0\xB4 \xE2\x82\xAC \xF0\x9F\x98\x80",
                               "\"\xD0\xB4 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
                      JsonCase{"cp1251 Cyrillic", "\xE4\xE2\xE0", "\"\\u00e4\\u00e2\\u00e0\""},
                      JsonCase{"a stray continuation byte", "a\x80z", "\"a\\u0080z\""},
                      JsonCase{"a truncated sequence at the end", "a\xE2\x82", "\"a\\u00e2\\u0082\""},
                      JsonCase{"overlong forms", "\xC0\xAF\xE0\x80\xAF", "\"\\u00c0\\u00af\\u00e0\\u0080\\u00af\""},
                      JsonCase{"a surrogate", "\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},
                      JsonCase{"past U+10FFFF", "\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
                      JsonCase{"the largest code point", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""}));

}  // namespace
