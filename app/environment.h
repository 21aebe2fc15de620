// Where the program lives: its folder, the work folder and the settings
// file, and the three behaviour settings read at start-up.
#pragma once

#include <QString>

struct App;

// What the environment is built from; CurrentProgramFacts() gives the
// process's own.
struct ProgramFacts {
  QString exePath;   // the executable, symbolic links resolved
  QString dataHome;  // $XDG_DATA_HOME, else ~/.local/share
  QString homeDir;
};

ProgramFacts CurrentProgramFacts();

// The program's folder ending in "/": the executable's folder when this
// user may write there (portable use), else the per-user data folder
// dataHome + "/kobune/".
QString ProgramFolder(const ProgramFacts& facts);

// Fills the environment fields of AppState, creates the work folder and
// makes it the current folder, and reads DelFile, DelQuery and FileSave.
// Failures of the folder steps are ignored.
void InitEnvironment(App& app);
void InitEnvironment(App& app, const ProgramFacts& facts);
