#include "app/command_line_launch.h"

#include "archive/choose_archive.h"
#include "core/app.h"
#include "core/main_view.h"
#include "platform/process_exit.h"
#include "core/extracted_files.h"
#include "run/run_entry.h"
#include "run/save_entry.h"

namespace {
// A program that ends sooner than this after its start handed the file on.
constexpr qint64 kHandOffMs = 1000;
}  // namespace

void OpenFromCommandLine(App& app) {
  MainView& view = *app.view;
  // A listing that failed (a damaged archive keeps the entries before the
  // damage) is the user's to look at, not to run blindly; a count of 1 with
  // nothing listed leaves no entry to run: go on as after an ordinary start.
  const bool listed = OpenArchive(app);
  if (!listed || app.st.EntryCount != 1 || view.ListCount() < 1) {
    view.SetState(MainView::WindowState::Normal);
    return;
  }
  view.SetListIndex(0);
  const size_t before = app.st.Extracted.size();
  const bool waited = RunEntry(app, 0);
  // The user restored the window meanwhile: ordinary use goes on.
  if (view.State() != MainView::WindowState::Minimized) return;
  const bool extracted = app.st.Extracted.size() > before;
  if (!extracted) {
    // The run stopped before (a failure it told, or the question about
    // edits of an earlier start closed unanswered): with such an edit
    // still pending the window shows it; else there is nothing to do.
    if (AnyWriteBackPending(app.st)) {
      view.SetState(MainView::WindowState::Normal);
      return;
    }
    app.exiter->EndNow();
    return;
  }
  const size_t launched = app.st.Extracted.size() - 1;
  if (waited && !ExtractedFileChanged(app.st, app.st.Extracted[launched])) {
    // The program ended and left the file as it was. A viewer that ran for
    // a while was the user reading it: done. One that ended at once may
    // have handed the file to an instance already running, so the edit may
    // still come: the watch the wait started goes on, and the window shows,
    // so that Save or the question on quitting takes the edit as after any
    // run.
    if (app.st.ProgramRanMs >= kHandOffMs) app.exiter->EndNow();
    view.SetState(MainView::WindowState::Normal);
    return;
  }
  // Changed (or nothing was started): this file is written back without a
  // question; edits left by an earlier start stay for the next one. A
  // write-back that failed leaves the edit pending; the window shows it.
  if (!SaveExtractedFiles(app, {launched})) {
    view.SetState(MainView::WindowState::Normal);
    return;
  }
  app.exiter->EndNow();
}
