#include "archive/watched_command.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "core/app.h"
#include "core/archive_library.h"
#include "core/main_view.h"
#include "core/progress_view.h"

namespace {

// The window's events are taken this often while the command runs.
constexpr int kPollMs = 25;

void doEvents(App& app) {
  if (app.view)
    app.view->DoEvents();
  else
    QCoreApplication::processEvents();
}

}  // namespace

QString ProgressTitle(const QString& commandLine) {
  switch (commandLine.isEmpty() ? u' ' : commandLine[0].unicode()) {
    case u'e':
    case u'x':
      return QStringLiteral("展開しています");
    case u't':
      return QStringLiteral("検査しています");
    case u'a':
      return QStringLiteral("圧縮しています");
    default:
      return QStringLiteral("書庫を書き換えています");
  }
}

int RunWatchedCommand(App& app, const QString& commandLine, char* output, std::uint32_t size) {
  ArchiveLibrary& lib = *app.lib;
  void* owner = app.view ? app.view->Handle() : nullptr;
  const QByteArray line = commandLine.toUtf8();
  // Nested (a command asked for while one runs) or where the library must
  // stay on this thread: in the caller's turn, as a plain call.
  if (!lib.CallableFromAnyThread() || app.st.CommandRunning) return lib.Unlha(owner, line, output, size);

  const std::unique_ptr<CommandMeter> meter = lib.NewMeter();
  CommandMeter* m = meter.get();
  std::packaged_task<int()> task([&lib, owner, line, output, size, m] {
    return lib.UnlhaMetered(owner, line, output, size, m);
  });
  std::future<int> result = task.get_future();
  AppState& st = app.st;
  st.CommandRunning = true;
  if (app.view) app.view->SetCommandsBlocked(true);
  ProgressView* progress = app.progress;
  bool shown = false;
  QElapsedTimer clock;
  clock.start();
  {
    // Joined on every way out, an event handler that throws included.
    std::jthread worker(std::move(task));
    while (result.wait_for(std::chrono::milliseconds(kPollMs)) != std::future_status::ready) {
      doEvents(app);
      if (!progress || !m) continue;
      if (!shown && clock.elapsed() >= kProgressDelayMs) {
        progress->ShowProgress(ProgressTitle(commandLine));
        shown = true;
      }
      if (!shown) continue;
      progress->SetProgress(m->Entry(), m->Done(), m->Total());
      if (progress->StopRequested()) m->Stop();
    }
  }
  if (shown) progress->HideProgress();
  if (app.view) app.view->SetCommandsBlocked(false);
  st.CommandRunning = false;
  return result.get();
}
