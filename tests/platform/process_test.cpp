// Starting a program from a command line by the quoting rule, without a
// shell, and waiting for it with the event loop turning.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>

#include "platform/command_line.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

// Starts `program` with `args` and waits for it; false when it did not start.
bool runToEnd(const QStringList& argv) {
  PosixProcessStarter starter;
  auto p = starter.Start(JoinCommandLine(argv));
  if (!p) return false;
  starter.WaitForEnd(*p, 0);
  return true;
}

TEST(PosixProcessStarter, ArgumentsArriveExactlyAndTheFolderIsInherited) {
  TempDir dir;
  const QString out = QString::fromStdString(dir.file("out.txt"));
  const QString oldCwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path())));
  // sh here is only the program being started; it prints what it was given.
  const QStringList args{"a b", "$HOME", "`id`", "q\"uote", "back\\slash", "日本語", "", "*"};
  const bool started = runToEnd(
      QStringList{"/bin/sh", "-c", "pwd > \"$0\"; for a; do printf '[%s]' \"$a\"; done >> \"$0\"", out} +
      args);
  QDir::setCurrent(oldCwd);
  ASSERT_TRUE(started);
  EXPECT_EQ(testing_support::readFile(out.toStdString()),
            dir.path() + "\n[a b][$HOME][`id`][q\"uote][back\\slash][日本語][][*]");
}

TEST(PosixProcessStarter, ProgramPathWithBlanksIsOneProgram) {
  TempDir dir;
  const std::string program = dir.file("my tools/true program");
  std::filesystem::create_directories(dir.file("my tools"));
  std::filesystem::copy_file("/bin/true", program);
  EXPECT_TRUE(runToEnd({QString::fromStdString(program)}));
}

TEST(PosixProcessStarter, WhatCannotStartGivesNothing) {
  PosixProcessStarter starter;
  for (const char* line : {"", "   ", "/nonexistent/program x", "\"\" x", "/etc/passwd"})
    EXPECT_EQ(starter.Start(QString::fromUtf8(line)), nullptr) << line;
}

TEST(PosixProcessStarter, WaitLastsAtLeastTheMinimumAndServesEvents) {
  PosixProcessStarter starter;
  auto p = starter.Start(QStringLiteral("/bin/true"));
  ASSERT_TRUE(p);
  bool served = false;
  QTimer::singleShot(100, [&] { served = true; });
  QElapsedTimer clock;
  clock.start();
  EXPECT_LT(starter.WaitForEnd(*p, 1000), 1000) << "a program that ends at once ran no second";
  EXPECT_GE(clock.elapsed(), 1000);
  EXPECT_TRUE(served);
  EXPECT_TRUE(p->HasEnded());

  auto sleeper = starter.Start(JoinCommandLine({"/bin/sleep", "1.5"}));
  ASSERT_TRUE(sleeper);
  EXPECT_FALSE(sleeper->HasEnded());
  EXPECT_GE(starter.WaitForEnd(*sleeper, 0), 1000) << "how long the program ran";
  EXPECT_TRUE(sleeper->HasEnded());
}

}  // namespace
