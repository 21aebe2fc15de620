// The progress window on the real main window: a long 展開 runs off the
// event loop, the window keeps repainting, the progress window shows within
// a second with the entry, the bytes and the bar, and 中止 stops the
// command with only whole files in the folder. The library is a fake that
// writes 1 GB worth of entries slowly, reporting as the real one does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "app/frm_main.h"
#include "app/frm_progress.h"
#include "archive/extract_to_folder.h"
#include "tests/archive/qt_print.h"
#include "tests/support/fake_archive_library.h"
#include "tests/support/fakes.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kInterrupted = -12;
constexpr int kEntries = 64;
constexpr std::uint64_t kEntrySize = 16 << 20;  // 64 x 16 MiB: 1 GiB

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST(ProgressWindow, ALongExtractionShowsProgressKeepsRepaintingAndStopsOnStop) {
  testing_support::TempDir dir;
  FakeApp f;
  FakeArchiveLibrary lib;
  lib.anyThread = true;
  f.app.lib = &lib;
  f.app.st.ExeName = QStringLiteral("KOBUNE");
  f.app.st.IniPath = QString::fromStdString(dir.file("KOBUNE.INI"));
  frmMain form(f.app);
  f.app.view = &form;
  frmProgress progress(&form);
  f.app.progress = &progress;
  f.exiter.throws = false;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  AppState& st = f.app.st;
  st.ArchivePath = QString::fromStdString(dir.file("大きい.lzh"));
  st.EntryNames.assign(1, QString());
  for (int i = 0; i < kEntries; ++i) st.EntryNames.push_back(QStringLiteral("part%1.bin").arg(i));
  st.EntryCount = kEntries;
  form.ListShowEntries(st.EntryNames, kEntries);
  const QString out = QString::fromStdString(dir.file("展開先"));
  QDir().mkpath(out);
  f.dialogs.folders = {out};

  // Each entry is written whole under a temporary name and then named, in
  // slices, reporting its bytes; a stop ends it between slices.
  lib.onMetered = [out](FakeMeter& m) {
    m.total = kEntries * kEntrySize;
    const std::string slice(1 << 20, 'x');
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < kEntries; ++i) {
      const QString name = QStringLiteral("part%1.bin").arg(i);
      m.setEntry(name);
      QFile part(out + QStringLiteral("/.part"));
      if (!part.open(QIODevice::WriteOnly)) return -10;
      for (std::uint64_t done = 0; done < kEntrySize; done += slice.size()) {
        if (m.stopped || std::chrono::steady_clock::now() > until) {
          part.remove();
          return kInterrupted;
        }
        part.write(slice.data(), static_cast<qint64>(slice.size()));
        m.done += slice.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      part.close();
      part.rename(out + u'/' + name);
    }
    return 0;
  };

  PaintCounter counter;
  form.lstLZH->viewport()->installEventFilter(&counter);
  QElapsedTimer clock;
  qint64 shownAt = -1;
  int paintsBeforeShown = -1, paintsWhileShown = 0;
  QString bytesText, entryText;
  int barValue = -1;
  bool stopClicked = false;
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    form.lstLZH->viewport()->update();  // a repaint asked for, as a window covered and uncovered is
    if (!progress.isVisible() || stopClicked) return;
    if (shownAt < 0) {
      shownAt = clock.elapsed();
      paintsBeforeShown = counter.paints;
      return;
    }
    paintsWhileShown = counter.paints - paintsBeforeShown;
    if (progress.barProgress->value() <= 0 || paintsWhileShown < 2) return;
    bytesText = progress.lblBytes->text();
    entryText = progress.lblEntry->text();
    barValue = progress.barProgress->value();
    stopClicked = true;
    QTest::mouseClick(progress.cmdStop, Qt::LeftButton);
  });
  clock.start();
  watch.start();
  ExtractToFolder(f.app, ExtractWhich::All);
  watch.stop();

  ASSERT_GE(shownAt, 0) << "no progress window";
  EXPECT_LT(shownAt, 1000) << "the progress window came late";
  EXPECT_GE(shownAt, 450);
  EXPECT_GT(paintsWhileShown, 1) << "the main window did not repaint while the command ran";
  EXPECT_TRUE(bytesText.endsWith(QStringLiteral("/ 1.0 GB"))) << bytesText.toStdString();
  EXPECT_TRUE(entryText.startsWith(QStringLiteral("part"))) << entryText.toStdString();
  EXPECT_GT(barValue, 0);
  EXPECT_TRUE(stopClicked);
  EXPECT_FALSE(progress.isVisible());
  EXPECT_EQ(progress.windowTitle(), QStringLiteral("展開しています"));
  // The stop is told as the failure it is, and the window takes commands
  // again.
  ASSERT_FALSE(f.dialogs.boxes.empty());
  EXPECT_TRUE(f.dialogs.boxes.back().text.contains(QStringLiteral("中断"))) << f.dialogs.boxes.back().text.toStdString();
  EXPECT_FALSE(st.CommandRunning);
  EXPECT_TRUE(form.menuBar()->isEnabled());
  // Only whole, named files are in the folder, fewer than all.
  const QFileInfoList files = QDir(out).entryInfoList(QDir::Files | QDir::Hidden);
  EXPECT_LT(files.size(), kEntries);
  for (const QFileInfo& file : files) {
    EXPECT_TRUE(file.fileName().startsWith(QStringLiteral("part"))) << file.fileName().toStdString();
    EXPECT_EQ(static_cast<std::uint64_t>(file.size()), kEntrySize) << file.fileName().toStdString();
  }
}

TEST(ProgressWindow, BytesAreShownInUnitsOfTheirSize) {
  EXPECT_EQ(ProgressBytesText(0, 0), QStringLiteral("0 B"));
  EXPECT_EQ(ProgressBytesText(1536, 0), QStringLiteral("1.5 KB"));
  EXPECT_EQ(ProgressBytesText(300ull << 20, 1ull << 30), QStringLiteral("300.0 MB / 1.0 GB"));
  EXPECT_EQ(ProgressBytesText(5, 3), QStringLiteral("3 B / 3 B"));
}

}  // namespace
