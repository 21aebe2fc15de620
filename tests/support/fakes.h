// Scripted fakes of the program's outside world, for routine tests.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/app.h"
#include "core/entry_names.h"
#include "core/main_view.h"
#include "platform/dialogs.h"
#include "platform/process_exit.h"

// Records each box and dialog; answers from queues (Yes, then OK by default).
class FakeDialogs : public Dialogs {
 public:
  struct Box {
    QString text;
    int style;
    QString title;
  };
  std::vector<Box> boxes;
  std::deque<int> answers;  // for style-36 boxes and AskYesNoAll; Yes when empty
  std::vector<FileDialogRequest> requests;
  std::deque<QString> files;  // dialog results; "" (cancel) when empty

  int MsgBox(const QString& text, int style, const QString& title) override {
    boxes.push_back({text, style, title});
    if (!IsQuestionStyle(style)) return kMsgOk;
    if (answers.empty()) return kMsgYes;
    int a = answers.front();
    answers.pop_front();
    return a;
  }
  QString OpenFile(const FileDialogRequest& request) override {
    requests.push_back(request);
    if (files.empty()) return QString();
    QString f = files.front();
    files.pop_front();
    return f;
  }
  // Recorded among the boxes with the style kMsgQuestion.
  int AskYesNoAll(const QString& text, const QString& title) override {
    return MsgBox(text, kMsgQuestion, title);
  }
  std::vector<FolderDialogRequest> folderRequests;
  std::deque<QString> folders;  // folder dialog results; "" (cancel) when empty
  QString ChooseFolder(const FolderDialogRequest& request) override {
    folderRequests.push_back(request);
    if (folders.empty()) return QString();
    QString f = folders.front();
    folders.pop_front();
    return f;
  }
  QStringList texts() const {
    QStringList l;
    for (const auto& b : boxes) l << b.text;
    return l;
  }
};

// Thrown by FakeProcessExit so that a routine that ends the process stops.
struct ProcessEnded : std::runtime_error {
  ProcessEnded() : std::runtime_error("process ended") {}
};

class FakeProcessExit : public ProcessExit {
 public:
  int calls = 0;
  // Set to false where the end is reached inside a Qt event handler, which
  // an exception must not cross; EndNow then only counts.
  bool throws = true;
  void EndNow() override {
    ++calls;
    if (throws) throw ProcessEnded();
  }
};

class FakeMainView : public MainView {
 public:
  QStringList items;
  int index = -1;
  bool run = false, save = false, saveMenu = false, blocked = false;
  WindowState state = WindowState::Normal;
  int top = 3105, left = 2700;
  int doEventsCalls = 0;
  std::vector<WindowState> stateChanges;

  void ListClear() override {
    items.clear();
    index = -1;
  }
  void ListShowEntries(const EntryNameList& names, int count) override {
    for (int row = static_cast<int>(items.size()); row < count; ++row) items << names.at(static_cast<size_t>(row) + 1);
  }
  int ListCount() const override { return static_cast<int>(items.size()); }
  int ListIndex() const override { return index; }
  void SetListIndex(int i) override { index = i; }
  void SetRunEnabled(bool on) override { run = on; }
  bool RunEnabled() const override { return run; }
  void SetSaveEnabled(bool on) override { save = on; }
  bool SaveEnabled() const override { return save; }
  void SetSaveMenuEnabled(bool on) override { saveMenu = on; }
  bool SaveMenuEnabled() const override { return saveMenu; }
  void SetCommandsBlocked(bool b) override { blocked = b; }
  WindowState State() const override { return state; }
  void SetState(WindowState s) override {
    state = s;
    stateChanges.push_back(s);
  }
  int TopTwips() const override { return top; }
  int LeftTwips() const override { return left; }
  void DoEvents() override { ++doEventsCalls; }
  void* Handle() override { return this; }
};

// The latest run's extracted file, made when there is none yet (for a test
// that sets a pending edit up by hand).
inline ExtractedFile& LastExtracted(AppState& st) {
  if (st.Extracted.empty()) st.Extracted.emplace_back();
  return st.Extracted.back();
}

// An App wired to the fakes above; other services are left for the test.
struct FakeApp {
  FakeDialogs dialogs;
  FakeProcessExit exiter;
  FakeMainView view;
  App app;
  FakeApp() {
    app.dialogs = &dialogs;
    app.exiter = &exiter;
    app.view = &view;
  }
};
