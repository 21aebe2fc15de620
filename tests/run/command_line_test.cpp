// The command line between the lookup's answer and the process start.
#include <gtest/gtest.h>

#include "platform/command_line.h"
#include "run/start_associated_app.h"

namespace {

const QChar NUL(0);

TEST(RebuildCommandLine, TakesThePathAndTheFirstStretchAfterIt) {
  const QString P = QStringLiteral("/opt/my editor/bin/ed");
  const QString R = QStringLiteral("--new \"/w/temp/a b.txt\"");
  const QString blanks(200, QLatin1Char(' '));
  struct Case {
    QString buffer, command;
  } cases[] = {
      {P + NUL + blanks, P},                                     // path alone
      {P + NUL + R + NUL + blanks, P + " " + R},                 // path and arguments
      {P + NUL + NUL + R + NUL + blanks, P + " " + R},           // two NULs between
      {"  " + P + NUL + R + NUL + "  ", P + " " + R},            // outer blanks ignored
      {P + NUL + R + NUL + "X" + NUL, P + " " + R + NUL + "X"},  // only the end is cut
      {P + NUL + R, P + " " + R.chopped(1)},                     // no closing NUL: last character lost
      {blanks, QString()},                                       // all blanks
      {P + blanks, QString()},                                   // no NUL at all
      {QString(), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(RebuildCommandLine(c.buffer), c.command) << c.buffer.toStdString();
}

TEST(CommandLineQuoting, SplitGivesBackEveryPartExactly) {
  const QStringList table[] = {
      {"/usr/bin/ed", "/w/temp/plain.txt"},
      {"/opt/my editor/ed", "a b", "  lead", "trail  ", "tab\there"},
      {"ed", "say \"hi\"", "back\\slash", "end\\", "\\\"", "\"", "\\"},
      {"ed", "$HOME", "`id`", "$(rm -rf x)", "a;b|c&d", "*?[x]", "'single'", "~"},
      {"ed", "日本語 ファイル.txt", "ｶﾀｶﾅ", "表\\示", "emoji \U0001F600"},
      {"ed", "", "x", ""},
      {"ed", "line\nbreak", "cr\rhere"},
  };
  for (const QStringList& parts : table) {
    const QString line = JoinCommandLine(parts);
    EXPECT_EQ(SplitCommandLine(line), parts) << line.toStdString();
  }
}

TEST(CommandLineQuoting, PlainPartsStayPlainAndExtraBlanksSeparate) {
  EXPECT_EQ(QuoteCommandPart("/usr/bin/ed"), "/usr/bin/ed");
  EXPECT_EQ(QuoteCommandPart("a b"), "\"a b\"");
  EXPECT_EQ(QuoteCommandPart(""), "\"\"");
  EXPECT_EQ(SplitCommandLine("  ed \t x   y  "), (QStringList{"ed", "x", "y"}));
  EXPECT_EQ(SplitCommandLine("ed a\\b"), (QStringList{"ed", "a\\b"}));  // no escapes outside quotes
  EXPECT_EQ(SplitCommandLine("ed \"a b"), (QStringList{"ed", "a b"}));  // an open quote runs to the end
  EXPECT_TRUE(SplitCommandLine("   ").isEmpty());
}

}  // namespace
