// The name codec on the characters whose CP932 form differs from plain
// Shift_JIS, both ways: the bytes read as the CP932 character; the
// character is written as its CP932 bytes; a plain Shift_JIS character
// that CP932 would read back as another has no CP932 form, so that a name
// holding it is never stored as a different name.
#include <gtest/gtest.h>

#include <string>

#include "format/name_codec.h"
#include "tests/lzh/cp932_forms.h"

namespace {

using cp932_forms::Form;
using cp932_forms::forms;

// Each copy of the bytes between ASCII, so that a lead byte read as a
// single byte would show.
std::string framed(const std::string& s) { return "a" + s + "b.txt"; }

TEST(Cp932Forms, EachReadsAndWritesAsCp932) {
  for (const Form& f : forms()) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(lzh::decodeName(framed(f.bytes), lzh::kCodePageCp932), framed(f.utf8));
    EXPECT_EQ(lzh::undecodableBytes(framed(f.bytes), lzh::kCodePageCp932), 0u);
    EXPECT_EQ(lzh::utf8ToCp932(framed(f.utf8)), framed(f.bytes));
    if (*f.also) {
      const std::string also = f.also;
      for (size_t at = 0; at < also.size(); at += 2) {
        SCOPED_TRACE("the other bytes " + std::to_string(at / 2));
        EXPECT_EQ(lzh::decodeName(framed(also.substr(at, 2)), lzh::kCodePageCp932), framed(f.utf8));
      }
    }
    if (*f.plain && std::string(f.plain) != f.utf8) {
      EXPECT_EQ(lzh::utf8ToCp932(framed(f.plain)), std::nullopt);
    }
  }
}

}  // namespace
