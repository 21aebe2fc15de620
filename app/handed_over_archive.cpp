#include "app/handed_over_archive.h"

#include <QApplication>
#include <QFileInfo>

#include "archive/choose_archive.h"
#include "core/app.h"

HandedOverArchive::HandedOverArchive(App& app, std::function<bool()> busy, int retryMs)
    : app_(app), busy_(std::move(busy)) {
  retry_.setInterval(retryMs);
  connect(&retry_, &QTimer::timeout, this, &HandedOverArchive::openWhenFree);
}

void HandedOverArchive::Take(const QString& archivePath) {
  if (archivePath.isEmpty()) return;
  pending_ = archivePath;
  openWhenFree();
}

void HandedOverArchive::openWhenFree() {
  if (pending_.isEmpty()) {
    retry_.stop();
    return;
  }
  // Opening in the middle of a wait or a question would change the list
  // and ArchivePath under the routine that is waiting.
  if (busy_()) {
    if (!retry_.isActive()) retry_.start();
    return;
  }
  retry_.stop();
  const QString path = pending_;
  pending_.clear();
  // The later start found the file; one gone meanwhile is dropped as the
  // command line drops a path that names no file.
  if (!QFileInfo(path).isFile()) return;
  app_.st.ArchivePath = path;
  OpenArchive(app_);
}

bool ProgramBusy(const App& app) {
  return app.st.ProcInfo != nullptr || app.st.CommandRunning || QApplication::activeModalWidget() != nullptr;
}
