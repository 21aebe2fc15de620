// The real outside world of the routines, wired into App for the program.
// Tests wire fakes instead (tests/support/fakes.h).
#pragma once

#include <memory>

#include "platform/qt_dialogs.h"
#include "platform/real_process_exit.h"

struct App;
class QWidget;
class AboutView;
class ArchiveLibrary;
class Association;
class ProcessStarter;
class SettingsView;
class frmProgress;

struct Services {
  Services();
  ~Services();

  QtDialogs dialogs;
  RealProcessExit exiter;
  std::unique_ptr<ArchiveLibrary> lib;
  std::unique_ptr<Association> association;
  std::unique_ptr<ProcessStarter> processes;
  std::unique_ptr<AboutView> about;
  std::unique_ptr<SettingsView> settings;
  // The progress window: a child of the main window, which deletes it, or,
  // for the modes without one, a window of its own kept here.
  std::unique_ptr<frmProgress> standaloneProgress;
};

// The services that need no window; before InitEnvironment.
void WireServices(App& app, Services& services);
// The dialogs that belong to the main window; once it exists. The modes
// without a window pass none: their progress window stands alone.
void WireWindows(App& app, Services& services, QWidget* mainWindow);
