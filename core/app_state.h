// The program-wide state record. One instance lives in App for the whole
// run; every routine reads and writes it directly.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/archive_library.h"
#include "core/entry_names.h"

class StartedProcess;      // platform/process.h
class ExtractedFileWatch;  // run/extracted_file_watch.h

// A file's modification time with its full resolution (nanoseconds since
// 1970-01-01 UTC); 0 is the zero value "no time".
using FileTime = std::int64_t;

// A file a run extracted into the work folder, in a folder of that run's
// own, and where it goes back to. It is watched while the program runs,
// until it is discarded or its entry is gone, and kept in the settings file
// (WriteBack) across restarts.
struct ExtractedFile {
  QString Path;
  FileTime Time = 0;  // its modification time when it last matched its entry
  QString Archive;
  QString Entry;
};

struct AppState {
  QString ArchivePath;
  // Index 0 stays empty, so that an entry's index is its place in the
  // listing counted from 1 (list row + 1) and index 0 names no entry.
  EntryNameList EntryNames = EntryNameList(1);
  // Sizes, time and method of the names listed, by the same index.
  std::vector<ArchiveEntryInfo> EntryInfos{ArchiveEntryInfo()};
  int EntryCount = 0;                          // library's count; negative after a failed count
  QString ExeName;
  QString AppDir;       // ends in "/"
  QString TempDir;      // AppDir + "temp/"
  QString TempPattern;  // TempDir + "*"
  QString DialogDir;    // initial folder of the next file dialog
  QString HomeDir;      // the file dialogs' default folder: the user's home
  // Every file extracted by a run of this session, or kept from an earlier
  // one, in the order of the runs: the last is the latest run's.
  std::vector<ExtractedFile> Extracted;
  int DelFile = 0;
  int DelQuery = 0;
  int FileSave = 0;
  QString IniPath;
  bool MinimizedForWait = false;
  // How long the program waited for last ran, in ms.
  qint64 ProgramRanMs = 0;
  std::shared_ptr<StartedProcess> ProcInfo;  // the program started last
  // Watches the files of Extracted, so that a later save enables Save.
  std::shared_ptr<ExtractedFileWatch> ExtractedWatch;
  // An archive command runs on a worker thread while the window's events
  // go on; the window takes no command meanwhile.
  bool CommandRunning = false;
  // The settings file refused a record of the extracted files; said once.
  bool WriteBackRecordRefused = false;
  QString ArchiveCommand;
  std::string CommandOutput;  // the library's output of the last command
};
