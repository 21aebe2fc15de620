// The main window on the offscreen platform: its layout in twips, the
// enabling rules, Esc, the close box, the session end and the position.
#include "app/frm_main.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <cstring>

#include "archive/choose_archive.h"
#include "archive/recent_archives.h"

#include "core/twips.h"
#include "platform/profile.h"
#include "tests/support/fake_archive_library.h"
#include "tests/support/fakes.h"
#include "tests/support/temp_dir.h"

using testing_support::readFile;
using testing_support::TempDir;

namespace {

struct Window {
  TempDir dir;
  FakeApp f;
  FakeArchiveLibrary lib;
  std::unique_ptr<frmMain> form;

  explicit Window(const std::string& ini = "") {
    f.app.lib = &lib;
    f.exiter.throws = false;
    AppState& st = f.app.st;
    st.ExeName = "KOBUNE";
    st.IniPath = QString::fromStdString(dir.file("KOBUNE.INI"));
    st.FileSave = 1;
    if (!ini.empty()) dir.write("KOBUNE.INI", ini);
    open();
  }
  void open() {
    form = std::make_unique<frmMain>(f.app);
    f.app.view = form.get();
    form->Form_Load();
    form->show();
    // Esc is a shortcut of the active window.
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  std::string iniText() { return readFile(dir.file("KOBUNE.INI")); }
};

QRect twips(int l, int t, int w, int h) {
  const QScreen* s = QGuiApplication::primaryScreen();
  return TwipsRect(l, t, w, h, s->logicalDotsPerInchX(), s->logicalDotsPerInchY());
}

TEST(FrmMain, ControlsStandWhereTheLayoutPutsThem) {
  Window w;
  frmMain& m = *w.form;
  EXPECT_EQ(m.windowTitle(), "KOBUNE");
  EXPECT_EQ(m.centralWidget()->size(), twips(0, 0, 4530, 3300).size());
  EXPECT_EQ(m.minimumSize(), m.maximumSize()) << "fixed size";
  EXPECT_FALSE(m.windowFlags() & Qt::WindowMaximizeButtonHint);

  struct Control {
    QWidget* widget;
    QString caption;
    QRect rect;
    bool enabled;
  };
  const Control controls[] = {
      {m.lstLZH, "", twips(105, 525, 2745, 1680), true},
      {m.cmdAplOpen, "実行", twips(3045, 525, 1275, 750), false},
      {m.cmdSave, "保存", twips(3045, 1470, 1275, 750), false},
      {m.cmdQuit, "閉じる", twips(3045, 2625, 1275, 435), true},
      {m.cmdFreeze, "圧縮", twips(1575, 2625, 1170, 435), true},
      {m.cmdOpen, "開く", twips(210, 2625, 1170, 435), true},
      {m.Frame1, "書庫の操作", twips(105, 2310, 2745, 855), true},
  };
  for (const Control& c : controls) {
    EXPECT_EQ(c.widget->geometry(), c.rect) << c.widget->objectName().toStdString();
    EXPECT_EQ(c.widget->isEnabled(), c.enabled) << c.widget->objectName().toStdString();
    if (auto* b = qobject_cast<QPushButton*>(c.widget)) {
      EXPECT_EQ(b->text(), c.caption);
    }
    if (auto* g = qobject_cast<QGroupBox*>(c.widget)) {
      EXPECT_EQ(g->title(), c.caption);
    }
  }
  EXPECT_EQ(m.Label1->text(), "書庫ﾌｧｲﾙ内のﾌｧｲﾙ");
  EXPECT_EQ(m.Label1->pos(), twips(210, 105, 0, 0).topLeft());
  // The buttons inside the frame lie above it.
  EXPECT_EQ(m.centralWidget()->childAt(m.cmdOpen->geometry().center()), m.cmdOpen);

  // Tab order: list, 実行, 保存, 閉じる, 圧縮, 開く (and round again).
  m.cmdAplOpen->setEnabled(true);
  m.cmdSave->setEnabled(true);
  QWidget* expected[] = {m.lstLZH, m.cmdAplOpen, m.cmdSave, m.cmdQuit, m.cmdFreeze, m.cmdOpen, m.lstLZH};
  QWidget* at = m.lstLZH;
  for (size_t i = 1; i < std::size(expected); ++i) {
    do at = at->nextInFocusChain();
    while (!(at->focusPolicy() & Qt::TabFocus) || !at->isEnabled() || !at->isVisible());
    EXPECT_EQ(at, expected[i]) << i;
  }

  const QList<QAction*> top = m.menuBar()->actions();
  ASSERT_EQ(top.size(), 3);
  EXPECT_EQ(top[0]->text(), "ﾌｧｲﾙ(&F)");
  EXPECT_EQ(top[1]->text(), "ｵﾌﾟｼｮﾝ(&O)");
  EXPECT_EQ(top[2]->text(), "ﾍﾙﾌﾟ(&H)");
  QStringList file;
  for (QAction* a : m.mnuFile->actions()) file << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(file, QStringList({"開く(&O)", "保存(&S)", "圧縮(&A)", "選択したﾌｧｲﾙを展開(&E)", "すべてのﾌｧｲﾙを展開(&L)", "検査(&T)", "削除(&D)", "-", "終了(&X)"}));
  EXPECT_FALSE(m.mnuSave->isEnabled());
  EXPECT_EQ(m.mnuSet->text(), "動作設定(&S)");
  EXPECT_EQ(m.mnuAbout->text(), "About(&A)");
}

TEST(FrmMain, RunIsEnabledByTheUsersSelectionOnly) {
  Window w;
  frmMain& m = *w.form;
  EntryNameList& names = w.f.app.st.EntryNames;
  names.assign(1, QString());
  names.push_back("a.txt");
  names.push_back("b.txt");
  m.ListShowEntries(names, 1);
  m.ListShowEntries(names, 2);
  EXPECT_EQ(m.ListCount(), 2);
  EXPECT_FALSE(m.RunEnabled());
  EXPECT_EQ(m.ListIndex(), -1);
  QTest::mouseClick(m.lstLZH->viewport(), Qt::LeftButton, {},
                    m.lstLZH->visualRect(m.lstLZH->model()->index(1, 0)).center());
  EXPECT_EQ(m.ListIndex(), 1);
  EXPECT_TRUE(m.RunEnabled());
  // Clearing the list is no click: 実行 stays enabled on an empty list, and
  // pressing it then runs nothing.
  m.ListClear();
  EXPECT_TRUE(m.RunEnabled());
  EXPECT_EQ(m.ListIndex(), -1);
  m.cmdAplOpen->click();
  QTest::mouseDClick(m.lstLZH->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(w.lib.commands.empty()) << "nothing extracted";
  // Setting the index from a routine counts as a click.
  names.set(1, "c.txt");
  m.ListShowEntries(names, 1);
  EXPECT_EQ(m.lstLZH->model()->index(0, 0).data().toString(), "c.txt");
  m.SetListIndex(-1);
  EXPECT_FALSE(m.RunEnabled());
  m.SetListIndex(0);
  EXPECT_TRUE(m.RunEnabled());
}

TEST(FrmMain, EnterRunsTheSelectedEntryAndTheTooltipDescribesIt) {
  Window w;
  frmMain& m = *w.form;
  w.f.app.st.ArchivePath = "/a.lzh";
  FakeArchive& a = w.lib.add("/a.lzh", {"a.txt", "b.txt"});
  ArchiveEntryInfo detail;
  detail.known = true;
  detail.originalSize = 2048;
  detail.packedSize = 1024;
  std::strcpy(detail.method, "-lh5-");
  a.infos = {detail, detail};
  ASSERT_TRUE(ListArchive(w.f.app));
  w.lib.unlhaResult = -8;  // the extraction fails: nothing is started
  w.f.app.st.TempDir = QString::fromStdString(w.dir.path() + "/temp/");

  // Enter without a selection runs nothing; with one, that entry.
  m.lstLZH->setFocus();
  QTest::keyClick(m.lstLZH, Qt::Key_Return);
  EXPECT_TRUE(w.lib.commands.empty());
  m.SetListIndex(1);
  QTest::keyClick(m.lstLZH, Qt::Key_Return);
  ASSERT_EQ(w.lib.commands.size(), 1u) << w.f.dialogs.texts().join("|").toStdString();
  EXPECT_TRUE(w.lib.commands[0].startsWith("e ")) << w.lib.commands[0].constData();
  EXPECT_TRUE(w.lib.commands[0].endsWith("b.txt")) << w.lib.commands[0].constData();
  QTest::keyClick(m.lstLZH, Qt::Key_Enter);  // the keypad's Enter too
  EXPECT_EQ(w.lib.commands.size(), 2u);

  // The tooltip is asked for by position over an item.
  const QRect item = m.lstLZH->visualRect(m.lstLZH->model()->index(0, 0));
  QHelpEvent help(QEvent::ToolTip, item.center(), m.lstLZH->viewport()->mapToGlobal(item.center()));
  QCoreApplication::sendEvent(m.lstLZH->viewport(), &help);
  EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("サイズ：2,048 バイト\n圧縮後：1,024 バイト\n圧縮率：50.0%")))
      << QToolTip::text().toStdString();
  EXPECT_TRUE(QToolTip::text().endsWith(QStringLiteral("方式：-lh5-")));
  QToolTip::hideText();
}

TEST(FrmMain, TheFileMenuOffersTheArchivesOpenedLast) {
  Window w;
  frmMain& m = *w.form;
  const QString a = QString::fromStdString(w.dir.write("a.lzh", "x"));
  const QString b = QString::fromStdString(w.dir.write("R&D.lzh", "x"));
  w.lib.add(a.toUtf8(), {"from a.txt"});
  w.lib.add(b.toUtf8(), {"from b.txt"});
  const auto items = [&m] {
    QStringList texts;
    for (QAction* action : m.mnuFile->actions()) texts << (action->isSeparator() ? "-" : action->text());
    return texts;
  };
  m.FillRecentArchives();
  EXPECT_EQ(items(), QStringList({"開く(&O)", "保存(&S)", "圧縮(&A)", "選択したﾌｧｲﾙを展開(&E)", "すべてのﾌｧｲﾙを展開(&L)", "検査(&T)", "削除(&D)", "-", "終了(&X)"}));
  for (const QString& p : {a, b}) OpenRecentArchive(w.f.app, p);
  m.FillRecentArchives();
  QString shownB = b;
  shownB.replace("&", "&&");
  EXPECT_EQ(items(), QStringList({"開く(&O)", "保存(&S)", "圧縮(&A)", "選択したﾌｧｲﾙを展開(&E)", "すべてのﾌｧｲﾙを展開(&L)", "検査(&T)", "削除(&D)", "-", "&1 " + shownB, "&2 " + a,
                         "-", "終了(&X)"}));
  m.FillRecentArchives();  // made again, not added to
  EXPECT_EQ(items().size(), 12);
  auto* second = m.mnuFile->findChild<QAction*>("mnuRecent2");
  ASSERT_NE(second, nullptr);
  second->trigger();
  EXPECT_EQ(w.f.app.st.ArchivePath, a);
  EXPECT_EQ(m.lstLZH->model()->index(0, 0).data().toString(), "from a.txt");
}

TEST(FrmMain, BlockedCommandsKeepTheirStates) {
  Window w;
  frmMain& m = *w.form;
  m.SetRunEnabled(true);
  m.SetSaveMenuEnabled(true);
  m.SetCommandsBlocked(true);
  EXPECT_TRUE(m.RunEnabled());
  EXPECT_FALSE(m.SaveEnabled());
  EXPECT_TRUE(m.SaveMenuEnabled());
  EXPECT_FALSE(m.cmdQuit->isEnabled()) << "the user cannot press it";
  QTest::keyClick(&m, Qt::Key_Escape);
  m.close();
  EXPECT_EQ(w.f.exiter.calls, 0) << "no quit while blocked";
  m.SetCommandsBlocked(false);
  EXPECT_TRUE(m.cmdAplOpen->isEnabled());
  EXPECT_FALSE(m.cmdSave->isEnabled());
  EXPECT_TRUE(m.cmdQuit->isEnabled());
}

// A changed extracted file in the work folder of the window's test folder.
void pendingChange(Window& w) {
  AppState& st = w.f.app.st;
  LastExtracted(st).Path = QString::fromStdString(w.dir.write("temp/a.txt", "changed"));
  LastExtracted(st).Archive = QString::fromStdString(w.dir.file("a.lzh"));
  LastExtracted(st).Entry = "a.txt";
  st.TempDir = QString::fromStdString(w.dir.path() + "/temp/");
  LastExtracted(st).Time = 1;  // long before the file's time
}

TEST(FrmMain, EscAndTheCloseBoxQuitWithTheQuestion) {
  for (const char* how : {"Esc", "close box", "閉じる"}) {
    Window w;
    pendingChange(w);
    w.f.dialogs.answers = {kMsgNo};
    const std::string what = how;
    if (what == "Esc")
      QTest::keyClick(w.form.get(), Qt::Key_Escape);
    else if (what == "close box")
      w.form->close();
    else
      w.form->cmdQuit->click();
    ASSERT_EQ(w.f.dialogs.boxes.size(), 1u) << how;
    EXPECT_EQ(w.f.dialogs.boxes[0].style, kMsgQuestion) << how;
    EXPECT_EQ(w.f.exiter.calls, 1) << how;
    EXPECT_EQ(w.iniText(), "[MainForm]\nTop= 3105\nLeft= 2700\n") << how;
    EXPECT_TRUE(w.form->isVisible()) << how << ": the end is the process's, not a window close";
  }
}

TEST(FrmMain, SessionEndStoresThePositionWithoutAQuestion) {
  Window w;
  pendingChange(w);
  w.form->EndSession();
  EXPECT_TRUE(w.f.dialogs.boxes.empty());
  EXPECT_TRUE(w.lib.commands.empty());
  EXPECT_EQ(w.f.exiter.calls, 1);
  EXPECT_EQ(w.iniText(), "[MainForm]\nTop= 3105\nLeft= 2700\n");
}

TEST(FrmMain, ComesUpWhereItWasLastTime) {
  Window w("[MainForm]\nTop= 1500\nLeft=-45\n");
  EXPECT_EQ(w.form->pos(), twips(-45, 1500, 0, 0).topLeft());
  EXPECT_EQ(w.form->TopTwips(), 1500);
  EXPECT_EQ(w.form->LeftTwips(), -45);
  // Moved by the user, then quit: the next window comes up there.
  w.form->move(w.form->pos() + QPoint(20, 10));
  const int top = w.form->TopTwips(), left = w.form->LeftTwips();
  EXPECT_NE(top, 1500);
  w.form->cmdQuit->click();
  EXPECT_EQ(w.iniText(), "[MainForm]\nTop=" + NumberText(top).toStdString() +
                             "\nLeft=" + NumberText(left).toStdString() + "\n");
  w.open();
  EXPECT_EQ(w.form->TopTwips(), top);
  EXPECT_EQ(w.form->LeftTwips(), left);
}

TEST(FrmMain, APositionOnNoScreenComesBackOntoTheNearestOne) {
  // Two screens side by side, the right one lower; a 400x300 window.
  const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 200, 1280, 1024)};
  const QSize size(400, 300);
  struct Case {
    const char* what;
    int leftTwips, topTwips;
    double dpi;
    QPoint expected;  // in pixels
  };
  const Case cases[] = {
      {"on the first screen", 1500, 1500, 96, QPoint(100, 100)},
      {"partly off the left edge, grip still on", -4500, 1500, 96, QPoint(-300, 100)},
      {"far to the left", -999999999, 1500, 96, QPoint(0, 100)},
      {"far to the left at 192 dpi", -999999999, 1500, 192, QPoint(0, 200)},
      {"far to the right at 288 dpi", 999999999, 1500, 288, QPoint(3200 - 400, 300)},
      {"the largest numbers", 2147483647, 2147483647, 288, QPoint(3200 - 400, 1224 - 300)},
      {"the smallest numbers", -2147483647 - 1, -2147483647 - 1, 144, QPoint(0, 0)},
      {"above the lower screen", 45000, -15000, 96, QPoint(2800, 200)},
      {"in the gap below the first screen", 1500, 17000, 96, QPoint(100, 1080 - 300)},
      {"title bar above the top edge", 1500, -1500, 96, QPoint(100, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QPoint wanted(TwipsToPixels(c.leftTwips, c.dpi), TwipsToPixels(c.topTwips, c.dpi));
    EXPECT_EQ(ReachableTopLeft(wanted, size, screens), c.expected);
  }
  EXPECT_EQ(ReachableTopLeft(QPoint(-5000, -5000), size, {}), QPoint(-5000, -5000)) << "no screens known";
}

TEST(FrmMain, ALostPositionIsRestoredOnScreenAndStoredThere) {
  Window w("[MainForm]\nTop= 1500\nLeft=-999999999\n");
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(screen.contains(w.form->pos())) << w.form->pos().x();
  EXPECT_EQ(w.form->TopTwips(), 1500);
  w.form->cmdQuit->click();
  EXPECT_EQ(w.iniText(), "[MainForm]\nTop= 1500\nLeft=" + NumberText(w.form->LeftTwips()).toStdString() + "\n");
  EXPECT_GE(w.form->LeftTwips(), PixelsToTwips(screen.left(), QGuiApplication::primaryScreen()->logicalDotsPerInchX()));
}

TEST(FrmMain, WindowStateFollowsTheRoutines) {
  Window w;
  w.form->SetState(MainView::WindowState::Minimized);
  EXPECT_EQ(w.form->State(), MainView::WindowState::Minimized);
  w.form->SetState(MainView::WindowState::Normal);
  EXPECT_EQ(w.form->State(), MainView::WindowState::Normal);
}

}  // namespace
