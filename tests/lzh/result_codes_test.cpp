// The table of result codes in lzh/README.md is the contract; the public
// header must say the same, and every library error must map to a code of
// that table.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "lzh/result_codes.h"

namespace {

std::map<std::string, int> documentedCodes() {
  std::ifstream f(TEST_SOURCE_DIR "/../lzh/README.md");
  EXPECT_TRUE(f) << "lzh/README.md";
  std::map<std::string, int> codes;
  const std::regex row(R"(^\| (-?[0-9]+) \| `(kResult[A-Za-z]+)` \|)");
  for (std::string line; std::getline(f, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) codes[m[2]] = std::stoi(m[1]);
  }
  return codes;
}

TEST(ResultCodes, TheHeaderSaysWhatTheReadmeTableSays) {
  const std::pair<const char*, int> header[] = {
      {"kResultOk", lzh::kResultOk},
      {"kResultBadCommandLine", lzh::kResultBadCommandLine},
      {"kResultArchiveMissing", lzh::kResultArchiveMissing},
      {"kResultNotAnArchive", lzh::kResultNotAnArchive},
      {"kResultBrokenHeader", lzh::kResultBrokenHeader},
      {"kResultUnsupportedMethod", lzh::kResultUnsupportedMethod},
      {"kResultCorruptData", lzh::kResultCorruptData},
      {"kResultCrcMismatch", lzh::kResultCrcMismatch},
      {"kResultEntryNotFound", lzh::kResultEntryNotFound},
      {"kResultSourceMissing", lzh::kResultSourceMissing},
      {"kResultIoError", lzh::kResultIoError},
      {"kResultArchiveChanged", lzh::kResultArchiveChanged},
      {"kResultInterrupted", lzh::kResultInterrupted},
      {"kResultUnsafePath", lzh::kResultUnsafePath},
      {"kResultNameTooLong", lzh::kResultNameTooLong},
      {"kResultNameEncoding", lzh::kResultNameEncoding},
      {"kResultBufferTooSmall", lzh::kResultBufferTooSmall},
      {"kResultBadHandle", lzh::kResultBadHandle},
      {"kResultTooLarge", lzh::kResultTooLarge},
      {"kResultNoMoreEntries", lzh::kResultNoMoreEntries},
      {"kResultNotNewer", lzh::kResultNotNewer},
      {"kResultOutOfMemory", lzh::kResultOutOfMemory},
      {"kResultFileExists", lzh::kResultFileExists},
      {"kResultSkippedFiles", lzh::kResultSkippedFiles},
      {"kResultInternalError", lzh::kResultInternalError},
  };
  std::map<std::string, int> documented = documentedCodes();
  std::set<std::string> named;
  for (const auto& [name, value] : header) {
    named.insert(name);
    ASSERT_TRUE(documented.count(name)) << name << " is not in the README's table";
    EXPECT_EQ(documented[name], value) << name;
  }
  for (const auto& [name, value] : documented) EXPECT_TRUE(named.count(name)) << name << " is not in the header";
}

TEST(ResultCodes, EveryErrorMapsToADocumentedCode) {
  std::set<int> documented;
  for (const auto& [name, value] : documentedCodes()) documented.insert(value);
  for (int c = 0; c <= static_cast<int>(lzh::ErrorCode::OutOfMemory); ++c)
    EXPECT_TRUE(documented.count(lzh::resultFor(static_cast<lzh::ErrorCode>(c)))) << "error code " << c;
  // Only success is 0: a failure must never read as success.
  for (int c = 1; c <= static_cast<int>(lzh::ErrorCode::OutOfMemory); ++c)
    EXPECT_LT(lzh::resultFor(static_cast<lzh::ErrorCode>(c)), 0) << "error code " << c;
}

}  // namespace
