#include "run/wait_for_app.h"

#include "core/app.h"
#include "core/main_view.h"
#include "platform/process.h"
#include "run/change_test.h"
#include "run/extracted_file_watch.h"

namespace {
constexpr int kMinimumWaitMs = 1000;
}  // namespace

void WaitForApp(App& app) {
  AppState& st = app.st;
  MainView& view = *app.view;
  if (view.State() == MainView::WindowState::Minimized) {
    st.MinimizedForWait = false;
  } else {
    view.SetState(MainView::WindowState::Minimized);
    st.MinimizedForWait = true;
  }

  // The window keeps repainting and answering the desktop during the wait,
  // but takes no commands until the program has ended.
  view.SetCommandsBlocked(true);
  st.ProgramRanMs = st.ProcInfo ? app.processes->WaitForEnd(*st.ProcInfo, kMinimumWaitMs) : 0;
  view.SetCommandsBlocked(false);
  st.ProcInfo.reset();

  if (st.MinimizedForWait) view.SetState(MainView::WindowState::Normal);
  view.SetSaveEnabled(AnyWriteBackPending(st));
  WatchExtractedFiles(app);
}
