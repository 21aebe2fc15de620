#include "archive/quote_argument.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(QuoteArgument, Table) {
  const Case cases[] = {
      {"", ""},
      {"   ", "\"   \""},                                  // all blanks: kept whole and quoted
      {"/data/a.lzh", "/data/a.lzh"},                      // nothing to quote
      {"/data/a.lzh  \t", "/data/a.lzh"},                  // trailing blanks and tab cut
      {"/data/a.lzh \r\n", "/data/a.lzh"},                 // trailing control characters cut
      {"/my data/a.lzh  ", "\"/my data/a.lzh\""},          // blank inside, trailing cut first
      {" lead.txt", "\" lead.txt\""},                      // a leading blank stays
      {"a\tb", "\"a\tb\""},                                // a tab inside counts as a blank
      {"say\"hi\"", "say\"hi\""},                          // inner quotes pass unchanged
      {"日本語 ファイル.txt", "\"日本語 ファイル.txt\""},  // characters, not bytes
      {"日本語.txt", "日本語.txt"},
      {"/opt/my app/temp/", "\"/opt/my app/temp/\""},  // the folder keeps its "/"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteArgument(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << "input: [" << c.in << "]";
  }
}

TEST(QuoteArgument, NulAndControlOnlyTextStaysWhole) {
  const QString text = QString(QChar(0)) + QChar(9) + QChar(32);
  EXPECT_EQ(QuoteArgument(text), QLatin1Char('"') + text + QLatin1Char('"'));
}

}  // namespace
