// Dropping files on the real main window and 展開 from its File menu. On
// the offscreen platform the drag events are sent to the window; under an
// X server (QT_QPA_PLATFORM=xcb, the test run under its own Xvfb) a real
// drag from another window of this process crosses the X drag protocol.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <vector>

#include "app/frm_main.h"
#include "archive/choose_archive.h"
#include "archive/lzh_library.h"
#include "platform/process.h"
#include "platform/qt_dialogs.h"
#include "tests/archive/level0_archive.h"
#include "tests/archive/real_window.h"
#include "tests/support/fakes.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::readFile;

struct Window : RealWindow {
  Window() {
    f.exiter.throws = false;
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  QString archive(const std::string& name, const std::vector<level0::Member>& members) {
    level0::write(dir.file(name), members);
    return QString::fromStdString(dir.file(name));
  }
  QStringList listed() const {
    QStringList names;
    const QAbstractItemModel& rows = *form.lstLZH->model();
    for (int i = 0; i < rows.rowCount(); ++i) names << rows.index(i, 0).data().toString();
    return names;
  }
  // Enter and drop at the list, as a drag from a file manager arrives.
  bool drop(const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    const QPointF at = form.lstLZH->mapTo(&form, form.lstLZH->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &dropped);
    QCoreApplication::processEvents();
    return dropped.isAccepted();
  }
};

class RunningProcess : public StartedProcess {
 public:
  bool HasEnded() override { return false; }
};

TEST(DropOnWindow, AnArchiveOpensAndFilesAreAdded) {
  Window w;
  const QString archive = w.archive("書庫 one.dat", {{"a.txt", "a"}});
  ASSERT_TRUE(w.drop({archive}));
  EXPECT_EQ(w.f.app.st.ArchivePath, archive);
  EXPECT_EQ(w.listed(), QStringList{QStringLiteral("a.txt")});

  const QString memo = QString::fromStdString(w.dir.write("メモ 1.txt", "m"));
  w.f.dialogs.answers = {kMsgYes};
  ASSERT_TRUE(w.drop({memo}));
  EXPECT_EQ(w.listed(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("メモ 1.txt")}));
  EXPECT_EQ(w.f.dialogs.boxes.size(), 1u);

  // While a started program is waited for, the drag is refused.
  w.f.app.st.ProcInfo = std::make_shared<RunningProcess>();
  EXPECT_FALSE(w.drop({QString::fromStdString(w.dir.write("late.txt", "l"))}));
  w.f.app.st.ProcInfo.reset();
  EXPECT_EQ(w.listed().size(), 2);
}

TEST(ExtractMenu, ItemsFollowTheListAndExtractIntoTheFolder) {
  Window w;
  // No archive, or one that failed to open: nothing to extract, test or
  // delete, and nothing to run.
  const auto enabled = [&w] {
    emit w.form.mnuFile->aboutToShow();
    return std::vector<bool>{w.form.mnuExtract->isEnabled(), w.form.mnuExtractAll->isEnabled(),
                             w.form.mnuTest->isEnabled(), w.form.mnuDelete->isEnabled(),
                             w.form.cmdAplOpen->isEnabled()};
  };
  EXPECT_EQ(enabled(), std::vector<bool>(5, false));
  w.f.app.st.ArchivePath = QString::fromStdString(w.dir.write("not an archive.txt", "plain text\n"));
  w.form.SetRunEnabled(true);
  EXPECT_FALSE(OpenArchive(w.f.app));
  EXPECT_EQ(w.f.dialogs.boxes.size(), 1u) << "one failure, one box";
  EXPECT_EQ(enabled(), std::vector<bool>(5, false));
  w.f.dialogs.boxes.clear();

  w.f.app.st.ArchivePath = w.archive("a.lzh", {{"top.txt", "t"}, {"docs\\memo.txt", "m"}});
  ASSERT_TRUE(OpenArchive(w.f.app));
  EXPECT_EQ(enabled(), (std::vector<bool>{false, true, true, false, false}));  // nothing selected
  w.form.SetListIndex(1);
  EXPECT_EQ(enabled(), std::vector<bool>(5, true));

  const QString out = QString::fromStdString(w.dir.file("出力"));
  QDir().mkpath(out);
  w.f.dialogs.folders = {out, out};
  w.form.mnuExtract->trigger();
  EXPECT_EQ(readFile(out.toStdString() + "/docs/memo.txt"), "m");
  EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/top.txt")));
  w.form.mnuExtractAll->trigger();
  EXPECT_EQ(readFile(out.toStdString() + "/top.txt"), "t");
  // docs/memo.txt was there from the first time: asked about, and replaced.
  EXPECT_EQ(w.f.dialogs.texts().filter(QStringLiteral("上書きしますか")).size(), 1);
}

// The folder dialog itself, with the program's own dialogs: the folder
// chosen in it is the one extracted to.
TEST(ExtractMenu, TheFolderDialogChoosesTheFolder) {
  Window w;
  QtDialogs dialogs(&w.form);
  w.f.app.dialogs = &dialogs;
  w.f.app.st.ArchivePath = w.archive("a.lzh", {{"top.txt", "t"}});
  ASSERT_TRUE(OpenArchive(w.f.app));
  const QString out = QString::fromStdString(w.dir.file("chosen folder"));
  QDir().mkpath(out);
  QString title;
  bool directoriesOnly = false;
  // The dialog, then the box that says it is done, each answered when it
  // is there: the extraction runs beside the event loop, so the box comes
  // when it is finished, not at the next turn of the loop.
  bool boxAnswered = false;
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && title.isEmpty()) {
      title = dialog->windowTitle();
      directoriesOnly = dialog->fileMode() == QFileDialog::Directory;
      // Into the folder, nothing selected: what a folder dialog answers then
      // is the folder it shows, however far its listing has got.
      dialog->setDirectory(out);
      static_cast<QDialog*>(dialog)->accept();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && !title.isEmpty()) {
      QTest::keyClick(box, Qt::Key_Return);
      boxAnswered = true;
    }
  });
  answer.start();
  w.form.mnuExtractAll->trigger();
  answer.stop();
  EXPECT_TRUE(boxAnswered);
  EXPECT_EQ(title, QStringLiteral("展開先のフォルダを選ぶ"));
  EXPECT_TRUE(directoriesOnly);
  EXPECT_EQ(readFile(out.toStdString() + "/top.txt"), "t");
}

// A window to drag from: a press starts a drag of the files.
class DragSource : public QWidget {
 public:
  QStringList paths;
  Qt::DropAction result = Qt::IgnoreAction;
  bool started = false;

 protected:
  void mousePressEvent(QMouseEvent*) override {
    started = true;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    drag->setMimeData(data);
    result = drag->exec(Qt::CopyAction);
  }
};

// Counts the drag moves that reach a window.
class DragMoves : public QObject {
 public:
  int seen = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::DragMove) ++seen;
    return false;
  }
};

// The X drag protocol end to end: the pointer moved by xdotool from
// another window onto the list, the button let go there. Each step waits
// for what the one before it did (the pointer there, the drag begun, the
// list reached), so that a loaded machine only makes it slower. The steps
// run from a timer: once the drag has begun, its own loop runs inside the
// press.
TEST(DropOnWindow, ADragAcrossTheXServer) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb"))
    GTEST_SKIP() << "needs an X server (the Xvfb run of this test)";
  if (!testing_support::haveProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  Window w;
  const QString archive = w.archive("dragged.lzh", {{"x.txt", "x"}, {"y.txt", "y"}});
  DragSource source;
  source.paths = {archive};
  source.setGeometry(w.form.geometry().right() + 40, w.form.geometry().top(), 120, 120);
  source.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
  DragMoves moves;
  w.form.installEventFilter(&moves);

  const QPoint from = source.mapToGlobal(source.rect().center());
  const QPoint to = w.form.lstLZH->mapToGlobal(w.form.lstLZH->rect().center());
  auto xdotool = [](const QStringList& args) {
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
  };
  auto moveTo = [&](QPoint p) {
    return xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
  };
  // Steps, so that the drag sees the pointer leave its window and enter ours.
  std::vector<QPoint> path;
  for (int i = 1; i <= 10; ++i) path.push_back(from + (to - from) * i / 10);

  enum Step { Pointed, Pressed, Moving, OverTheList, Released, Done };
  const char* const kStepNames[] = {
      "the pointer on the source",    "the drag begun", "the pointer on its way",
      "the drag moves over the list", "the drop",       "done"};
  Step step = Pointed;
  size_t along = 0;
  int movesWhenThere = 0;
  bool commandFailed = false;
  QElapsedTimer clock;
  clock.start();
  QTimer tick;
  tick.setInterval(20);
  int waited = 0;  // ticks spent on the current step
  bool gaveUp = false;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    // Once the drag has begun this runs inside its loop, which only a button
    // let go ends: the bound is kept here, not by the wait outside.
    if (step != Done && clock.elapsed() > 60'000) {
      if (!gaveUp) xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
      gaveUp = true;
      return;
    }
    const Step before = step;
    const size_t alongBefore = along;
    // A pointer move can be lost while the drag takes the pointer over:
    // after half a second on one step the move is made again.
    const bool again = ++waited % 25 == 0;
    switch (step) {
      case Pointed:
        if (QCursor::pos() != from) {
          if (again) moveTo(from);
          break;
        }
        commandFailed |= !xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        step = Pressed;
        break;
      case Pressed:
        if (!source.started) break;
        commandFailed |= !moveTo(path[0]);
        step = Moving;
        break;
      case Moving:
        if (QCursor::pos() != path[along]) {
          if (again) moveTo(path[along]);
          break;
        }
        if (++along < path.size()) {
          commandFailed |= !moveTo(path[along]);
          break;
        }
        movesWhenThere = moves.seen;
        step = OverTheList;
        break;
      case OverTheList:
        // Two moves seen by the list: the drag has had the list's answer to
        // the first, so the drop goes to a window that takes it.
        if (moves.seen < movesWhenThere + 2) {
          commandFailed |= !moveTo(to + QPoint(waited % 2, 0));
          break;
        }
        commandFailed |= !xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        step = Released;
        break;
      case Released:
        if (w.f.app.st.ArchivePath == archive) step = Done;
        break;
      case Done:
        break;
    }
    if (step != before || along != alongBefore) waited = 0;
  });
  tick.start();
  commandFailed |= !moveTo(from);
  const bool done =
      QTest::qWaitFor([&] { return step == Done || clock.elapsed() > 60'000; }, 90'000) && step == Done;
  tick.stop();
  if (!done && !gaveUp) xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});  // ends a drag left hanging
  ASSERT_TRUE(done) << "no " << kStepNames[step] << " within 60 s";
  EXPECT_FALSE(commandFailed) << "an xdotool command failed";
  EXPECT_TRUE(source.started);
  EXPECT_EQ(w.f.app.st.ArchivePath, archive);
  EXPECT_EQ(w.listed(), (QStringList{QStringLiteral("x.txt"), QStringLiteral("y.txt")}));
}

}  // namespace
