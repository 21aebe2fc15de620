// The archive a later start hands over (a file-manager double-click while
// KOBUNE runs): opened as the Open command opens a chosen archive, once
// the program is free for it.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

struct App;

class HandedOverArchive : public QObject {
 public:
  // busy: true while the program cannot take a command (a started program
  // is waited for, a dialog is open); the archive then waits until it is
  // false, checked every retryMs.
  HandedOverArchive(App& app, std::function<bool()> busy, int retryMs = 250);

  // Opens archivePath now, or after the busy time; of several handed over
  // meanwhile the last is opened. An empty path is ignored.
  void Take(const QString& archivePath);

  // The archive waiting for the busy time to end; empty when none.
  const QString& Pending() const { return pending_; }

 private:
  void openWhenFree();

  App& app_;
  std::function<bool()> busy_;
  QString pending_;
  QTimer retry_;
};

// The busy test of the running program: a started program waited for, or
// an archive command running, or a modal dialog (a question, the file
// dialog, the settings) open.
bool ProgramBusy(const App& app);
