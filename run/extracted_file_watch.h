// Watches the extracted files, for programs that hand a file to an
// instance already running and end at once, and for editors that keep an
// earlier file open and save it after a later run: Save is enabled as soon
// as the change test holds for any of them. Editors that save by writing a
// new file and renaming it over the old one drop a plain file watch, so the
// folders are watched too and each file is added again after a change.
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
  void follow();

  App& app_;
  QFileSystemWatcher watcher_;
  QTimer debounce_;
};

// Starts watching every file of Extracted, replacing any earlier watch.
void WatchExtractedFiles(App& app);
