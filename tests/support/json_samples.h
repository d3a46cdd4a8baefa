#pragma once
// JSON values where fast readers and the JSON library tend to part ways:
// numbers at the edges of their grammar and range, literals cut short,
// escapes, structure left open, white space the grammar does not allow. A
// reader of ours must accept a text with one of them exactly when the JSON
// library does.
#include <string>
#include <vector>

namespace launcher::test {

inline std::vector<std::string> json_edge_values() {
  return {
      // numbers
      "0", "-0", "-0.0", "-0e0", "0e0", "1E+5", "1.5e-3", "00", "01", "-01", "-", "--1", "+1", "1.", ".5", "1e",
      "1e+", "1.e3", "0x10", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "-9223372036854775809", "123456789012345678901234567890", std::string(400, '9'), "1e400", "-1e400",
      "1e-400", "1.0e-999999", "1e999999", "2.2250738585072011e-308", "1.7976931348623157e308",
      "1.7976931348623159e308", "1NaN", "Infinity",
      // literals
      "true", "false", "null", "tru", "nul", "nulll", "truex", "falsey", "True", "NULL",
      // strings
      R"("a")", R"("\u0041\/\b\f\n\r\t\"\\")", R"("\ud83d\ude00")", R"("\ud800")", R"("\udc00")",
      R"("\ud800\u0041")", R"("\x41")", R"("\u00")", R"("\u00G0")", "\"\xc3\xa9\"", "\"\xc3\"", "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"", "\"\xc0\xaf\"", "\"tab\there\"", "\"\x7f\"", R"("open)", "'single'",
      // structure
      "[]", "{}", "[1,]", "[,1]", "[1 2]", "[[[]]]", "[1,[2,[3]]", R"({"a":})", R"({"a" 1})", R"({"a":1,})",
      R"({,})", R"({"a":1 "b":2})", R"({1:2})", R"({"a":1}})", "]", "}", "[", "{", R"({"k":{"k":1}})",
      R"([{"k":1},{"k":2}])", R"(["\u0000"])",
      // white space inside a value
      "[ 1 ,\t2\r\n]", "[\f1]", "[\v1]", "[1\xc2\xa0]",
  };
}

}  // namespace launcher::test
