// Expanding a desktop entry's Exec line for one local file.
#include <gtest/gtest.h>

#include "platform/desktop_exec.h"

namespace {

TEST(ExpandExecLine, FieldCodes) {
  const QString file = QStringLiteral("/w/temp/a b $x \"q\".txt");
  DesktopEntryFacts e;
  e.icon = QStringLiteral("accessories-text-editor");
  e.name = QStringLiteral("エディタ");
  e.location = QStringLiteral("/usr/share/applications/ed.desktop");
  struct Case {
    QString exec;
    QStringList argv;
  } cases[] = {
      {"ed %f", {"ed", file}},
      {"ed %F", {"ed", file}},
      {"ed %u", {"ed", file}},
      {"ed %U", {"ed", file}},
      {"ed", {"ed", file}},  // no file code: appended
      {"ed --name=%c", {"ed", "--name=エディタ", file}},
      {"ed %i %f", {"ed", "--icon", "accessories-text-editor", file}},
      {"ed %k %f", {"ed", "/usr/share/applications/ed.desktop", file}},
      {"ed 100%% %f", {"ed", "100%", file}},
      {"ed %d %D %n %N %v %m %f", {"ed", file}},  // deprecated: dropped
      {"\"/opt/my editor/ed\" --file=%f", {"/opt/my editor/ed", "--file=" + file}},
      {"ed \"a \\\"q\\\" \\$HOME\" %f", {"ed", "a \"q\" $HOME", file}},
      {"ed -- %f extra", {"ed", "--", file, "extra"}},
  };
  for (const Case& c : cases) {
    e.exec = c.exec;
    const auto argv = ExpandExecLine(e, file);
    ASSERT_TRUE(argv) << c.exec.toStdString();
    EXPECT_EQ(*argv, c.argv) << c.exec.toStdString();
  }
}

TEST(ExpandExecLine, MissingIconAndLocationLeaveNoArgument) {
  DesktopEntryFacts e;
  e.exec = QStringLiteral("ed %i %k %f");
  EXPECT_EQ(*ExpandExecLine(e, "/f"), (QStringList{"ed", "/f"}));
}

TEST(ExpandExecLine, UnusableLines) {
  for (const char* exec : {"", "   ", "\"unterminated", "\"\" %f"}) {
    DesktopEntryFacts e;
    e.exec = QString::fromUtf8(exec);
    EXPECT_FALSE(ExpandExecLine(e, "/f")) << exec;
  }
}

TEST(InTerminal, PutsTheCommandAfterTheTerminalsOption) {
  const auto argv = InTerminal({"vi", "/f"});
  if (!argv) GTEST_SKIP() << "no terminal emulator installed";
  ASSERT_GE(argv->size(), 4);
  EXPECT_TRUE(argv->at(0).startsWith('/'));
  EXPECT_EQ(argv->mid(2), (QStringList{"vi", "/f"}));
}

}  // namespace
