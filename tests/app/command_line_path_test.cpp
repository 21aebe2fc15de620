// The archive path of the command line: one path from all arguments,
// taken from the folder the program was started from, dropped when no file
// is there.
#include <gtest/gtest.h>

#include <QDir>

#include "app/startup.h"
#include "tests/support/temp_dir.h"

using testing_support::TempDir;

TEST(CommandLinePath, TakesOneExistingFile) {
  TempDir dir;
  dir.write("notes.lzh", "x");
  dir.write("my notes.lzh", "x");
  dir.write("sub/deep.lzh", "x");
  const QString start = QString::fromStdString(dir.path());
  const QString abs = start + "/notes.lzh";
  struct Case {
    QStringList args;
    QString expected;
  };
  const Case cases[] = {
      {{}, ""},                                                 // no path
      {{"", "  "}, ""},                                         // blanks only
      {{"   " + abs + "  "}, abs},                              // blanks around
      {{start + "/my", "notes.lzh"}, start + "/my notes.lzh"},  // split at a blank: one path again
      {{"\"" + abs + "\""}, ""},                                // quotes stay part of it
      {{"notes.lzh"}, start + "/notes.lzh"},                    // relative: from the start folder
      {{"sub/deep.lzh"}, start + "/sub/deep.lzh"},
      {{"missing.lzh"}, ""},  // no such file
      {{"sub"}, ""},          // a folder is no file
  };
  for (const Case& c : cases)
    EXPECT_EQ(CommandLinePath(c.args, start), c.expected) << c.args.join('|').toStdString();
}

TEST(CommandLinePath, RelativePathIgnoresTheCurrentFolder) {
  // By the time the path is probed the work folder is current; a file of
  // the same name there must not be taken.
  TempDir start, work;
  work.write("a.lzh", "x");
  const QString before = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(work.path()));
  EXPECT_EQ(CommandLinePath({"a.lzh"}, QString::fromStdString(start.path())), "");
  QDir::setCurrent(before);
}
