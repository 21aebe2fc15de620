// Message boxes and file dialogs behind one small interface, so that the
// routines can be driven by a scripted fake in tests.
#pragma once

#include <QString>

// Message box styles and answers, as the routines use them.
enum MsgStyle { kMsgCritical = 16, kMsgQuestion = 36, kMsgInformation = 64 };
enum MsgAnswer { kMsgOk = 1, kMsgYes = 6, kMsgNo = 7 };

// File dialog flags.
enum FileDialogFlags {
  kOfnHideReadOnly = 4,
  kOfnNoChangeDir = 8,
  kOfnFileMustExist = 4096,
};

struct FileDialogRequest {
  QString title;
  QString filter;      // "description|pattern", as the routines write it
  QString fileName;    // initial file name
  QString initialDir;
  QString defaultExt = QStringLiteral("LZH");
  int flags = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a modal box; returns kMsgOk, kMsgYes or kMsgNo.
  virtual int MsgBox(const QString& text, int style, const QString& title) = 0;
  // Shows an Open dialog; returns the chosen file's full path, or an empty
  // text when the user cancelled (or the dialog could not be shown).
  virtual QString OpenFile(const FileDialogRequest& request) = 0;
};
