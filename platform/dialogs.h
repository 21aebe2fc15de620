// Message boxes and file dialogs behind one small interface, so that the
// routines can be driven by a scripted fake in tests.
#pragma once

#include <QString>

// Message box styles and answers, as the routines use them. A question
// whose Yes destroys something adds kMsgDefaultNo, so that Enter keeps it.
enum MsgStyle { kMsgCritical = 16, kMsgQuestion = 36, kMsgInformation = 64, kMsgDefaultNo = 256 };
// kMsgCancel: a question closed without an answer (Escape, the close box).
enum MsgAnswer { kMsgOk = 1, kMsgCancel = 2, kMsgYes = 6, kMsgNo = 7, kMsgYesToAll = 8 };

// True for a style of the question (with or without kMsgDefaultNo).
inline bool IsQuestionStyle(int style) { return (style & ~kMsgDefaultNo) == kMsgQuestion; }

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

struct FolderDialogRequest {
  QString title;
  QString initialDir;  // the user's home when empty or not a folder
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a modal box; returns kMsgOk, or for a question kMsgYes, kMsgNo,
  // or kMsgCancel when it was closed without an answer: only No declines,
  // so a question whose No drops something is not answered by Escape.
  virtual int MsgBox(const QString& text, int style, const QString& title) = 0;
  // Shows an Open dialog; returns the chosen file's full path, or an empty
  // text when the user cancelled (or the dialog could not be shown).
  virtual QString OpenFile(const FileDialogRequest& request) = 0;
  // Shows a question with the answers Yes, No and Yes to all; returns
  // kMsgYes, kMsgNo or kMsgYesToAll. No is the default and the answer of a
  // box closed without one, since the question is whether to replace a
  // file.
  virtual int AskYesNoAll(const QString& text, const QString& title) = 0;
  // Shows a folder dialog; returns the chosen folder's full path, or an
  // empty text when the user cancelled.
  virtual QString ChooseFolder(const FolderDialogRequest& request) = 0;
};
