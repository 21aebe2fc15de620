// Message boxes and file dialogs on Qt's own widgets.
#pragma once

#include <QStringList>

#include "platform/dialogs.h"

class QFileDialog;
class QMessageBox;
class QWidget;

class QtDialogs : public Dialogs {
 public:
  // owner: the window the boxes and dialogs are modal to; may be set later.
  explicit QtDialogs(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }

  int MsgBox(const QString& text, int style, const QString& title) override;
  QString OpenFile(const FileDialogRequest& request) override;

 private:
  QWidget* owner_;
};

// Loads Qt's own Japanese texts (はい, いいえ, the file dialog), whatever
// the user's locale: the program speaks Japanese only. Returns false when
// the translations are not installed.
bool InstallJapaneseQtTexts();

// Sets up a box as MsgBox shows it; apart from MsgBox for tests.
void PrepareMessageBox(QMessageBox& box, const QString& text, int style, const QString& title);
// Sets up a dialog as OpenFile shows it; apart from OpenFile for tests.
void PrepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request);
// "desc|pattern|desc|pattern" as Qt's name filters, each pattern made to
// match without regard to case ("*.LZH" -> "*.[lL][zZ][hH]") and "*.*"
// meaning every file, as on Windows.
QStringList QtNameFilters(const QString& filter);
