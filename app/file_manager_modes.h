// KOBUNE without its main window, for the file manager's context menu:
//   kobune --compress FILE...                 LZH書庫に圧縮
//   kobune --extract ARCHIVE...               ここに展開
//   kobune --extract --to DIR ARCHIVE...      展開先を指定… (DIR given)
//   kobune --extract --to ARCHIVE...          展開先を指定… (a folder dialog)
// --to's folder may also follow the archives; "--to" as the last argument,
// or --choose-folder anywhere, asks with the folder dialog.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct App;

struct ModeRequest {
  enum class Kind { Compress, Extract } kind = Kind::Compress;
  QStringList paths;  // absolute
  QString folder;     // --to DIR, absolute; empty: beside each archive
  bool askFolder = false;
};

// The request of a command line (the arguments after the program's name),
// relative paths taken from startDir; nullopt when the line asks for no
// mode. error receives why a mode's line cannot be run (no files, a --to
// given twice), and the result is then nullopt as well.
std::optional<ModeRequest> ParseModeRequest(const QStringList& arguments, const QString& startDir,
                                            QString* error = nullptr);

// True when the first argument starts one of the modes.
bool AsksForMode(const QStringList& arguments);

// Runs the request with the app's dialogs and library; every failure of
// the run is told in one box at its end. The exit status: 0 when all
// went, 1 when anything failed, 0 too when the user cancelled the folder
// dialog.
int RunMode(App& app, const ModeRequest& request);
