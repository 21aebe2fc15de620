// A private desktop for the end-to-end tests: XDG folders in a temporary
// folder, where test_editor is the default application of a few content
// types, told apart by the file name extension:
//   .kapp  append     .kkeep  keep     .kdel  delete     .khand  handoff
//   .kspc  append, through a copy of the editor in a folder whose name has
//          blanks, Japanese characters and a "$"
//   .kterm append, with Terminal=true (a stand-in x-terminal-emulator on PATH)
//   .kview view
//   .kgone no program: the default names one that is not installed
//   .kmiss no program: the default's Exec names a program not on the disk,
//          so that the desktop file does not count as installed
// Set up once per process, before anything asks GIO.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct PrivateDesktop {
  std::string root;
  std::string editorLog;  // test_editor's log of its starts
  QString spacedEditor;   // the copy in the folder with blanks
  QString terminal;       // the stand-in x-terminal-emulator
};

const PrivateDesktop& UsePrivateDesktop();

// Lines of the editor's log written since the last call.
QStringList TakeEditorStarts();

// Creates ARCHIVE from the given (name, content) pairs with the lzh tool,
// in a scratch folder; true on success.
bool MakeArchive(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& files);

// Every entry of the archive as lhasa extracts it: relative path (in the
// bytes lhasa writes) to content. Nothing when lhasa is missing or fails.
std::optional<std::map<std::string, std::string>> LhasaExtract(const std::string& archive);
