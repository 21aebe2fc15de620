#include "app/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QGroupBox>
#include <QLabel>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QHelpEvent>
#include <QToolTip>
#include <cstdlib>

#include "app/default_for_lzh.h"
#include "app/dropped_files.h"
#include "app/entry_list_model.h"
#include "app/quit_program.h"
#include "archive/choose_archive.h"
#include "archive/entry_tooltip.h"
#include "archive/extract_to_folder.h"
#include "archive/recent_archives.h"
#include "compress/compress_file.h"
#include "core/about_dialog.h"
#include "core/app.h"
#include "core/extracted_files.h"
#include "core/settings.h"
#include "core/settings_dialog.h"
#include "core/twips.h"
#include "platform/default_application.h"
#include "platform/process_exit.h"
#include "run/entry_commands.h"
#include "run/run_entry.h"
#include "run/save_entry.h"

namespace {

constexpr int kClientWidth = 4530, kClientHeight = 3300;
constexpr int kDesignLeft = 2700, kDesignTop = 3105;

// The window alive at this moment, for the store at an exit() that no
// destructor sees (Qt ends that way when the display connection is lost).
frmMain* g_liveMain = nullptr;

void terminateAtExit() {
  if (g_liveMain) g_liveMain->Form_Unload();
}

QPushButton* button(QWidget* parent, const QString& caption, int l, int t, int w, int h) {
  auto* b = new QPushButton(caption, parent);
  b->setGeometry(ScreenTwipsRect(l, t, w, h));
  // Enter presses the button that has the focus, as Space does.
  b->setAutoDefault(true);
  return b;
}

}  // namespace

frmMain::frmMain(App& app, QWidget* parent)
    : QMainWindow(parent,
                  // Fixed size, no maximize box. The minimize function stays,
                  // since window managers refuse to iconify a window that
                  // has none, and the program minimizes this one itself.
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      app_(app) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("KOBUNE"));
  setWindowIcon(QApplication::windowIcon());
  buildControls();
  buildMenus();
  // Menu bar above a client area of the design size; the user cannot resize.
  setFixedSize(centralWidget()->width(), centralWidget()->height() + menuBar()->sizeHint().height());
  position_.Place(*this, kDesignLeft, kDesignTop);
  setAcceptDrops(true);
  static bool registered = false;
  if (!registered) registered = std::atexit(terminateAtExit) == 0;
  g_liveMain = this;
}

frmMain::~frmMain() {
  // Terminate: exactly the Unload handler's action.
  if (g_liveMain == this) {
    g_liveMain = nullptr;
    Form_Unload();
  }
}

void frmMain::buildControls() {
  auto* client = new QWidget(this);
  client->setFixedSize(ScreenTwipsSize(kClientWidth, kClientHeight));
  setCentralWidget(client);

  Frame1 = new QGroupBox(QStringLiteral("書庫の操作"), client);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setGeometry(ScreenTwipsRect(105, 2310, 2745, 855));

  Label1 = new QLabel(QStringLiteral("書庫ﾌｧｲﾙ内のﾌｧｲﾙ"), client);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(ScreenTwipsRect(210, 105, 1980, 270));
  Label1->adjustSize();  // sizes itself to its text from its left and top

  lstLZH = new QListView(client);
  lstLZH->setObjectName(QStringLiteral("lstLZH"));
  lstLZH->setGeometry(ScreenTwipsRect(105, 525, 2745, 1680));
  lstLZH->setSelectionMode(QAbstractItemView::SingleSelection);
  lstLZH->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // One row size for all (EntryListDelegate): the view then lays out a
  // million rows without measuring each name.
  lstLZH->setUniformItemSizes(true);
  entries_ = new EntryListModel(lstLZH);
  lstLZH->setModel(entries_);
  lstLZH->setItemDelegate(new EntryListDelegate(*entries_, lstLZH));

  cmdAplOpen = button(client, QStringLiteral("実行"), 3045, 525, 1275, 750);
  cmdAplOpen->setObjectName(QStringLiteral("cmdAplOpen"));
  cmdAplOpen->setEnabled(false);
  cmdSave = button(client, QStringLiteral("保存"), 3045, 1470, 1275, 750);
  cmdSave->setObjectName(QStringLiteral("cmdSave"));
  cmdSave->setEnabled(false);
  cmdQuit = button(client, QStringLiteral("閉じる"), 3045, 2625, 1275, 435);
  cmdQuit->setObjectName(QStringLiteral("cmdQuit"));
  cmdFreeze = button(client, QStringLiteral("圧縮"), 1575, 2625, 1170, 435);
  cmdFreeze->setObjectName(QStringLiteral("cmdFreeze"));
  cmdOpen = button(client, QStringLiteral("開く"), 210, 2625, 1170, 435);
  cmdOpen->setObjectName(QStringLiteral("cmdOpen"));

  setTabOrder(lstLZH, cmdAplOpen);
  setTabOrder(cmdAplOpen, cmdSave);
  setTabOrder(cmdSave, cmdQuit);
  setTabOrder(cmdQuit, cmdFreeze);
  setTabOrder(cmdFreeze, cmdOpen);
  lstLZH->setFocus();

  // The list's Click: a selection made by mouse or keys. Changes that the
  // routines make through ListClear and ListShowEntries do not count.
  connect(lstLZH->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (!listing_) lstLZH_Click();
  });
  connect(lstLZH, &QAbstractItemView::doubleClicked, this, &frmMain::cmdAplOpen_Click);
  connect(cmdAplOpen, &QPushButton::clicked, this, &frmMain::cmdAplOpen_Click);
  connect(cmdSave, &QPushButton::clicked, this, [this] { SaveEntry(app_); });
  connect(cmdOpen, &QPushButton::clicked, this, [this] { ChooseArchive(app_); });
  connect(cmdFreeze, &QPushButton::clicked, this, [this] { CompressFile(app_); });
  connect(cmdQuit, &QPushButton::clicked, this, [this] { QuitProgram(app_); });

  // Enter in the list runs the selected entry, as a double-click does.
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), lstLZH);
    enter->setContext(Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, &frmMain::cmdAplOpen_Click);
  }
  // The tooltip text is made when it is asked for, so that a long listing
  // builds none it does not show.
  lstLZH->viewport()->installEventFilter(this);

  // 閉じる is the window's cancel button.
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape_->setContext(Qt::WindowShortcut);
  connect(escape_, &QShortcut::activated, cmdQuit, &QPushButton::click);
}

void frmMain::buildMenus() {
  mnuFile = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"));
  mnuFile->setObjectName(QStringLiteral("mnuFile"));
  mnuOpen = mnuFile->addAction(QStringLiteral("開く(&O)"), this, [this] { ChooseArchive(app_); });
  mnuSave = mnuFile->addAction(QStringLiteral("保存(&S)"), this, [this] { SaveEntry(app_); });
  mnuSave->setEnabled(false);
  mnuFreeze = mnuFile->addAction(QStringLiteral("圧縮(&A)"), this, [this] { CompressFile(app_); });
  mnuExtract = mnuFile->addAction(QStringLiteral("選択したﾌｧｲﾙを展開(&E)"), this,
                                  [this] { ExtractToFolder(app_, ExtractWhich::Selected); });
  mnuExtractAll = mnuFile->addAction(QStringLiteral("すべてのﾌｧｲﾙを展開(&L)"), this,
                                     [this] { ExtractToFolder(app_, ExtractWhich::All); });
  mnuTest = mnuFile->addAction(QStringLiteral("検査(&T)"), this, [this] { TestArchive(app_); });
  mnuDelete = mnuFile->addAction(QStringLiteral("削除(&D)"), this, [this] { DeleteEntry(app_); });
  // What needs a listed archive or a selected entry cannot act without.
  const auto followList = [this] {
    mnuExtract->setEnabled(ListIndex() >= 0);
    mnuExtractAll->setEnabled(ListCount() > 0);
    mnuTest->setEnabled(ListCount() > 0);
    mnuDelete->setEnabled(ListIndex() >= 0);
  };
  connect(mnuFile, &QMenu::aboutToShow, this, followList);
  mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuDummy"));
  mnuQuit = mnuFile->addAction(QStringLiteral("終了(&X)"), this, [this] { QuitProgram(app_); });
  connect(mnuFile, &QMenu::aboutToShow, this, &frmMain::FillRecentArchives);

  mnuOption = menuBar()->addMenu(QStringLiteral("ｵﾌﾟｼｮﾝ(&O)"));
  mnuOption->setObjectName(QStringLiteral("mnuOption"));
  mnuSet = mnuOption->addAction(QStringLiteral("動作設定(&S)"), this, [this] {
    if (app_.settingsView) app_.settingsView->ShowModal();
  });
  mnuDefaultApp = mnuOption->addAction(QStringLiteral("LZH書庫の既定のアプリにする(&D)"), this,
                                       [this] { MakeKobuneDefaultForLzh(app_, SetUserDefaultApplication); });
  mnuDefaultApp->setObjectName(QStringLiteral("mnuDefaultApp"));

  mnuHelp = menuBar()->addMenu(QStringLiteral("ﾍﾙﾌﾟ(&H)"));
  mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
  mnuAbout = mnuHelp->addAction(QStringLiteral("About(&A)"), this, [this] {
    if (app_.aboutView) app_.aboutView->ShowModal();
  });

  mnuOpen->setObjectName(QStringLiteral("mnuOpen"));
  mnuSave->setObjectName(QStringLiteral("mnuSave"));
  mnuFreeze->setObjectName(QStringLiteral("mnuFreeze"));
  mnuExtract->setObjectName(QStringLiteral("mnuExtract"));
  mnuExtractAll->setObjectName(QStringLiteral("mnuExtractAll"));
  mnuTest->setObjectName(QStringLiteral("mnuTest"));
  mnuDelete->setObjectName(QStringLiteral("mnuDelete"));
  mnuQuit->setObjectName(QStringLiteral("mnuQuit"));
  mnuSet->setObjectName(QStringLiteral("mnuSet"));
  mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lstLZH->viewport() && event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex at = lstLZH->indexAt(help->pos());
    const QString text = at.isValid() ? EntryToolTip(app_.st, at.row() + 1) : QString();
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), text, lstLZH->viewport(), lstLZH->visualRect(at));
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void frmMain::dragEnterEvent(QDragEnterEvent* event) {
  if (TakesDrop(app_) && !DroppedPaths(*event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void frmMain::dragMoveEvent(QDragMoveEvent* event) {
  if (TakesDrop(app_))
    event->acceptProposedAction();
  else
    event->ignore();
}

void frmMain::dropEvent(QDropEvent* event) {
  const QStringList paths = DroppedPaths(*event->mimeData());
  if (paths.isEmpty() || !TakesDrop(app_)) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The questions and the listing come after the drop has ended: the
  // program the files came from waits for the drop's end meanwhile.
  QTimer::singleShot(0, this, [this, paths] { DropFiles(app_, paths); });
}

void frmMain::FillRecentArchives() {
  for (QAction* a : mnuRecent) {
    mnuFile->removeAction(a);
    a->deleteLater();
  }
  mnuRecent.clear();
  const QStringList paths = RecentArchives(app_.st);
  for (qsizetype i = 0; i < paths.size(); ++i) {
    QString shown = paths[i];
    shown.replace(u'&', QStringLiteral("&&"));  // a "&" of the path is no access key
    auto* a = new QAction(u'&' + QString::number(i + 1) + u' ' + shown, mnuFile);
    a->setObjectName(QStringLiteral("mnuRecent") + QString::number(i + 1));
    const QString path = paths[i];
    connect(a, &QAction::triggered, this, [this, path] { OpenRecentArchive(app_, path); });
    mnuFile->insertAction(mnuQuit, a);
    mnuRecent.push_back(a);
  }
  if (!paths.isEmpty()) mnuRecent.push_back(mnuFile->insertSeparator(mnuQuit));
}

void frmMain::lstLZH_Click() { cmdAplOpen->setEnabled(ListIndex() >= 0); }

void frmMain::cmdAplOpen_Click() {
  const int index = ListIndex();
  if (index >= 0) RunEntry(app_, index);
}

void frmMain::Form_Load() {
  int left = LeftTwips(), top = TopTwips();
  top = ReadProfileInt(app_.st, QStringLiteral("MainForm"), QStringLiteral("Top"), top);
  left = ReadProfileInt(app_.st, QStringLiteral("MainForm"), QStringLiteral("Left"), left);
  // A position on no screen is moved onto the nearest one (TwipsPosition).
  position_.Place(*this, left, top);
}

void frmMain::Form_Unload() {
  // The window unloads as the program ends (the close at session end, the
  // destructor, exit()), when a box could no longer be answered.
  if (!StoreMainPosition(app_)) LogSettingsNotSaved(app_.st);
}

void frmMain::EndSession() {
  sessionEnding_ = true;
  Form_Unload();
  // Terminate stores the same position once more as the window goes.
  Form_Unload();
  g_liveMain = nullptr;
  app_.exiter->EndNow();
}

void frmMain::closeEvent(QCloseEvent* event) {
  if (sessionEnding_) {
    Form_Unload();
    event->accept();
    return;
  }
  event->ignore();
  // While a started program runs or a dialog is open, the window takes no
  // command; the close box is one.
  if (blocked_ || QApplication::activeModalWidget()) return;
  QuitProgram(app_);
}

void frmMain::ListClear() {
  listing_ = true;
  entries_->clear();
  listing_ = false;
}

void frmMain::ListShowEntries(const EntryNameList& names, int count) {
  listing_ = true;
  entries_->showEntries(names, count);
  listing_ = false;
}

int frmMain::ListCount() const { return entries_->rowCount(); }

int frmMain::ListIndex() const {
  const QModelIndexList selected = lstLZH->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

void frmMain::SetListIndex(int index) {
  // Setting the index runs the click handler, so that Run follows the
  // selection when a routine selects an entry (the first one after a
  // listing) exactly as when the user clicks it.
  if (index >= 0 && index < ListCount()) {
    lstLZH->selectionModel()->setCurrentIndex(entries_->index(index), QItemSelectionModel::ClearAndSelect);
  } else {
    lstLZH->selectionModel()->clearSelection();
    lstLZH->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  lstLZH_Click();
}

void frmMain::SetRunEnabled(bool on) { cmdAplOpen->setEnabled(on); }
bool frmMain::RunEnabled() const { return cmdAplOpen->isEnabledTo(centralWidget()); }
void frmMain::SetSaveEnabled(bool on) {
  cmdSave->setEnabled(on);
  // Which files Save writes back, and where: the archive listed may be
  // another one.
  const std::vector<size_t> pending = on ? PendingWriteBacks(app_.st) : std::vector<size_t>();
  cmdSave->setToolTip(pending.empty() ? QString() : PendingFileLines(app_.st, pending));
}
bool frmMain::SaveEnabled() const { return cmdSave->isEnabledTo(centralWidget()); }
void frmMain::SetSaveMenuEnabled(bool on) { mnuSave->setEnabled(on); }
bool frmMain::SaveMenuEnabled() const { return mnuSave->isEnabled(); }

void frmMain::SetCommandsBlocked(bool blocked) {
  // The controls keep their own enabled states underneath; they come back
  // as they were when the block ends.
  blocked_ = blocked;
  centralWidget()->setEnabled(!blocked);
  menuBar()->setEnabled(!blocked);
  escape_->setEnabled(!blocked);
}

MainView::WindowState frmMain::State() const {
  return isMinimized() ? WindowState::Minimized : WindowState::Normal;
}

void frmMain::SetState(WindowState state) {
  if (state == WindowState::Minimized) {
    if (isVisible())
      showMinimized();
    else
      setWindowState(windowState() | Qt::WindowMinimized);
  } else {
    if (isVisible()) {
      showNormal();
      raise();
      activateWindow();
    } else {
      setWindowState(windowState() & ~Qt::WindowMinimized);
    }
  }
}

int frmMain::TopTwips() const { return position_.Top(*this); }
int frmMain::LeftTwips() const { return position_.Left(*this); }

void frmMain::DoEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void* frmMain::Handle() { return this; }
