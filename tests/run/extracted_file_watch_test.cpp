// The watch after the wait: a program that hands the file to an instance
// already running ends at once, and the file changes only later.
#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "run/run_entry.h"
#include "run/save_entry.h"
#include "tests/run/run_fakes.h"
#include "tests/support/temp_dir.h"

namespace {

// Saves the way many editors do: a new file renamed over the old one.
void replaceByRename(const QString& path, const QByteArray& content, FileTime time) {
  const QString tmp = path + QStringLiteral(".new");
  QFile f(tmp);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
  f.close();
  ASSERT_TRUE(SetFileTime(tmp, time));
  ASSERT_EQ(::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()), 0);
}

TEST(ExtractedFileWatch, EnablesSaveWhenTheFileChangesAfterTheWait) {
  testing_support::TempDir dir;
  RunFixture f(dir.path());
  AppState& st = f.app.st;
  const QString arch = QString::fromStdString(dir.file("a.lzh"));
  f.archiver.archives[arch] = {{"one.txt", "first"}, {"two.txt", "second"}};
  f.list(arch);

  RunEntry(f.app, 0);
  ASSERT_FALSE(f.view.save);
  replaceByRename(LastExtracted(st).Path, "changed once", LastExtracted(st).Time + 1'000'000'000);
  ASSERT_TRUE(PumpEventsUntil([&] { return f.view.save; }, 3000));

  // After a write-back the watch still follows the renamed file.
  SaveEntry(f.app);
  EXPECT_EQ(f.archiver.entry(arch, "one.txt"), "changed once");
  f.view.save = false;
  replaceByRename(LastExtracted(st).Path, "changed twice", LastExtracted(st).Time + 1'000'000'000);
  ASSERT_TRUE(PumpEventsUntil([&] { return f.view.save; }, 3000));

  // A file moved away disables Save.
  QFile::remove(LastExtracted(st).Path);
  EXPECT_TRUE(PumpEventsUntil([&] { return !f.view.save; }, 3000));

  // The next run ends the watch of the earlier file.
  RunEntry(f.app, 1);
  f.view.save = false;
  dir.write("temp/one.txt", "back again");
  QCoreApplication::processEvents(QEventLoop::AllEvents, 400);
  QThread::msleep(300);
  QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
  EXPECT_FALSE(f.view.save);
}

}  // namespace
