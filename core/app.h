// App: the state record together with the outside world the routines reach
// through small interfaces. The program wires the real ones (app/services.h);
// tests wire scripted fakes.
#pragma once

#include "core/app_state.h"

class Dialogs;         // platform/dialogs.h: message boxes and file dialogs
class ProcessExit;     // platform/process_exit.h: ending the process at once
class MainView;        // core/main_view.h: the main window as routines see it
class ArchiveLibrary;  // core/archive_library.h: the archiver interface
class Association;     // platform/association.h: program for a file type
class ProcessStarter;  // platform/process.h: start and wait for a program
class SettingsView;    // core/settings_dialog.h: frmSet
class AboutView;       // core/about_dialog.h: frmAbout
class ProgressView;    // core/progress_view.h: the progress of a long command

struct App {
  AppState st;
  Dialogs* dialogs = nullptr;
  ProcessExit* exiter = nullptr;
  MainView* view = nullptr;
  ArchiveLibrary* lib = nullptr;
  Association* association = nullptr;
  ProcessStarter* processes = nullptr;
  SettingsView* settingsView = nullptr;
  AboutView* aboutView = nullptr;
  ProgressView* progress = nullptr;
};
