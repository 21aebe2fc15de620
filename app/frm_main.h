// frmMain: the main window. It lists the current archive's entries and
// routes each command to its routine; it keeps its own position in the
// settings file (MainForm).
#pragma once

#include <QMainWindow>
#include <vector>

#include "core/main_view.h"
#include "core/twips.h"

struct App;
class QAction;
class QGroupBox;
class QLabel;
class QListView;
class EntryListModel;
class QMenu;
class QPushButton;
class QShortcut;

class frmMain : public QMainWindow, public MainView {
  Q_OBJECT

 public:
  explicit frmMain(App& app, QWidget* parent = nullptr);
  ~frmMain() override;

  // The File menu's archives opened last, above 終了; made again each time
  // the menu opens, from the settings file.
  void FillRecentArchives();

  // Load: the design position, then the stored MainForm Top and Left.
  void Form_Load();
  // Unload (and Terminate): stores the position.
  void Form_Unload();
  // The session ends (SIGTERM, log-out): stores the position, asks nothing
  // and ends the process.
  void EndSession();

  // MainView
  void ListClear() override;
  void ListShowEntries(const EntryNameList& names, int count) override;
  int ListCount() const override;
  int ListIndex() const override;
  void SetListIndex(int index) override;
  void SetRunEnabled(bool on) override;
  bool RunEnabled() const override;
  void SetSaveEnabled(bool on) override;
  bool SaveEnabled() const override;
  void SetSaveMenuEnabled(bool on) override;
  bool SaveMenuEnabled() const override;
  void SetCommandsBlocked(bool blocked) override;
  WindowState State() const override;
  void SetState(WindowState state) override;
  int TopTwips() const override;
  int LeftTwips() const override;
  void DoEvents() override;
  void* Handle() override;

  // The controls, by the names the routines and tests use.
  QLabel* Label1 = nullptr;
  QListView* lstLZH = nullptr;  // rows from EntryListModel (app/entry_list_model.h)
  QPushButton* cmdAplOpen = nullptr;
  QPushButton* cmdSave = nullptr;
  QPushButton* cmdQuit = nullptr;
  QPushButton* cmdFreeze = nullptr;
  QPushButton* cmdOpen = nullptr;
  QGroupBox* Frame1 = nullptr;
  QMenu* mnuFile = nullptr;
  QAction* mnuOpen = nullptr;
  QAction* mnuSave = nullptr;
  QAction* mnuFreeze = nullptr;
  QAction* mnuExtract = nullptr;     // the selected entry into a folder
  QAction* mnuExtractAll = nullptr;  // every entry into a folder
  QAction* mnuTest = nullptr;
  QAction* mnuDelete = nullptr;
  QAction* mnuQuit = nullptr;
  std::vector<QAction*> mnuRecent;  // mnuRecent1.. and the separator after them
  QMenu* mnuOption = nullptr;
  QAction* mnuSet = nullptr;
  QAction* mnuDefaultApp = nullptr;  // KOBUNE as this user's default for LZH
  QMenu* mnuHelp = nullptr;
  QAction* mnuAbout = nullptr;

 protected:
  // The close box acts as 閉じる: a silent close would lose a changed file.
  void closeEvent(QCloseEvent* event) override;
  // The list's tooltips: each entry's details, asked for by row.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Files dropped on the window go to DropFiles.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildControls();
  void buildMenus();
  void lstLZH_Click();
  void cmdAplOpen_Click();

  App& app_;
  EntryListModel* entries_ = nullptr;
  bool listing_ = false;  // the routines change the list: no Click
  QShortcut* escape_ = nullptr;
  bool blocked_ = false;
  bool sessionEnding_ = false;
  TwipsPosition position_;  // where the window was put, in twips
};
