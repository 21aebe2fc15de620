#include "run/extracted_file_watch.h"

#include <QFileInfo>

#include "core/app.h"
#include "core/extracted_files.h"
#include "core/main_view.h"

namespace {
// Saving often comes as several events (truncate, write, rename); one look
// after they have settled is enough.
constexpr int kSettleMs = 150;
}  // namespace

ExtractedFileWatch::ExtractedFileWatch(App& app) : app_(app) {
  debounce_.setSingleShot(true);
  debounce_.setInterval(kSettleMs);
  connect(&debounce_, &QTimer::timeout, this, &ExtractedFileWatch::settle);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &ExtractedFileWatch::changed);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &ExtractedFileWatch::changed);
  follow();
}

void ExtractedFileWatch::follow() {
  const QStringList files = watcher_.files(), folders = watcher_.directories();
  for (const ExtractedFile& f : app_.st.Extracted) {
    const QString folder = QFileInfo(f.Path).absolutePath();
    if (!folders.contains(folder) && QFileInfo(folder).isDir()) watcher_.addPath(folder);
    if (!files.contains(f.Path) && QFileInfo::exists(f.Path)) watcher_.addPath(f.Path);
  }
}

void ExtractedFileWatch::changed() { debounce_.start(); }

void ExtractedFileWatch::settle() {
  follow();
  app_.view->SetSaveEnabled(AnyWriteBackPending(app_.st));
}

void WatchExtractedFiles(App& app) {
  app.st.ExtractedWatch.reset();
  if (app.st.Extracted.empty()) return;
  app.st.ExtractedWatch = std::make_shared<ExtractedFileWatch>(app);
}
