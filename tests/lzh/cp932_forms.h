// The characters whose CP932 (Windows-31J) form is not what plain
// Shift_JIS (JIS X 0208) gives: the six that the two map to different code
// points, the NEC special row 13 and the IBM extensions, with the
// NEC-selected copies of IBM extensions that read as the same character.
#pragma once

#include <vector>

namespace cp932_forms {

struct Form {
  const char* what;
  const char* utf8;     // the character CP932 reads the bytes as
  const char* bytes;    // its CP932 form, the one written
  const char* plain;    // the plain Shift_JIS reading of those bytes, "" when none
  const char* also;     // other CP932 bytes that read as the same character, "" when none
};

inline const std::vector<Form>& forms() {
  static const std::vector<Form> table = {
      {"wave dash", "\xEF\xBD\x9E", "\x81\x60", "\xE3\x80\x9C", ""},               // ～ / 〜
      {"minus", "\xEF\xBC\x8D", "\x81\x7C", "\xE2\x88\x92", ""},                   // － / −
      {"double vertical line", "\xE2\x88\xA5", "\x81\x61", "\xE2\x80\x96", ""},    // ∥ / ‖
      {"cent", "\xEF\xBF\xA0", "\x81\x91", "\xC2\xA2", ""},                        // ￠ / ¢
      {"pound", "\xEF\xBF\xA1", "\x81\x92", "\xC2\xA3", ""},                       // ￡ / £
      {"not", "\xEF\xBF\xA2", "\x81\xCA", "\xC2\xAC", "\xEE\xF9\xFA\x54"},          // ￢ / ¬
      {"NEC circled one", "\xE2\x91\xA0", "\x87\x40", "", ""},                     // ①
      {"NEC roman one", "\xE2\x85\xA0", "\x87\x54", "", "\xFA\x4A"},               // Ⅰ
      {"NEC numero", "\xE2\x84\x96", "\x87\x82", "", "\xFA\x59"},                  // №
      {"NEC parenthesized kabushiki", "\xE3\x88\xB1", "\x87\x8A", "", "\xFA\x58"},  // ㈱
      {"NEC approximately (JIS's copy)", "\xE2\x89\x92", "\x81\xE0", "\xE2\x89\x92", "\x87\x90"},  // ≒
      {"IBM small roman one", "\xE2\x85\xB0", "\xFA\x40", "", "\xEE\xEF"},         // ⅰ
      {"IBM taka", "\xE9\xAB\x99", "\xFB\xFC", "", "\xEE\xE0"},                    // 髙
      {"IBM kou, a 0x5C trail byte", "\xE7\xBA\x8A", "\xFA\x5C", "", "\xED\x40"},  // 纊
      {"IBM broken bar", "\xEF\xBF\xA4", "\xFA\x55", "", "\xEE\xFA"},              // ￤
  };
  return table;
}

}  // namespace cp932_forms
