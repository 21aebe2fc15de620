#include <gtest/gtest.h>

#include "lzh/error.h"

TEST(Error, MessageNamesArchiveEntryAndOffset) {
  lzh::Error e = lzh::makeError(lzh::ErrorCode::CrcMismatch);
  e.archive = "a.lzh";
  e.entry = "dir/x.txt";
  EXPECT_EQ(e.message(), "a.lzh: CRC mismatch in dir/x.txt");
  e.code = lzh::ErrorCode::TruncatedHeader;
  e.entry.clear();
  e.offset = 42;
  e.hasOffset = true;
  EXPECT_EQ(e.message(), "a.lzh: truncated header at offset 42");
  e = lzh::makeError(lzh::ErrorCode::UnsupportedMethod, "-lh9-");
  e.entry = "x.bin";
  EXPECT_EQ(e.message(), "unsupported method -lh9- in x.bin");
  e = lzh::makeError(lzh::ErrorCode::Io, "errno 28");
  EXPECT_EQ(e.message(), "I/O error (errno 28)");
}
