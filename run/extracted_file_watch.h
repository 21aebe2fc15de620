// Watches the extracted file after the wait, for programs that hand the
// file to an instance already running and end at once: Save is enabled as
// soon as the change test holds. Editors that save by writing a new file
// and renaming it over the old one drop a plain file watch, so the folder
// is watched too and the file is added again after each change.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

struct App;

class ExtractedFileWatch : public QObject {
 public:
  explicit ExtractedFileWatch(App& app);

 private:
  void changed();
  void settle();

  App& app_;
  QFileSystemWatcher watcher_;
  QTimer debounce_;
};

// Starts the watch of ExtractedPath, replacing any earlier one.
void WatchExtractedFile(App& app);
// Ends the watch (the next run starts).
void StopWatchingExtractedFile(App& app);
