#include "platform/qt_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace {

QString caseFreePattern(QString pattern) {
  pattern = pattern.trimmed();
  if (pattern == QStringLiteral("*.*")) return QStringLiteral("*");
  QString out;
  for (const QChar c : pattern) {
    const QChar lower = c.toLower(), upper = c.toUpper();
    if (lower != upper)
      out += u'[' + lower + upper + u']';
    else
      out += c;
  }
  return out;
}

}  // namespace

QStringList QtNameFilters(const QString& filter) {
  QStringList out;
  const QStringList parts = filter.split(u'|');
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(u';', Qt::SkipEmptyParts)) patterns << caseFreePattern(p);
    out << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  return out;
}

void PrepareMessageBox(QMessageBox& box, const QString& text, int style, const QString& title) {
  box.setWindowTitle(title);
  // Plain text: names from archives and paths must not turn into markup.
  box.setTextFormat(Qt::PlainText);
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  box.setText(shown);
  switch (IsQuestionStyle(style) ? kMsgQuestion : style) {
    case kMsgQuestion: {
      box.setIcon(QMessageBox::Question);
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton((style & kMsgDefaultNo) ? QMessageBox::No : QMessageBox::Yes);
      // Escape and the close box give no answer: a Cancel button that is
      // never shown takes them, so that No is only ever the user's click.
      QAbstractButton* cancel = box.addButton(QMessageBox::Cancel);
      cancel->hide();
      box.setEscapeButton(cancel);
      break;
    }
    case kMsgInformation:
      box.setIcon(QMessageBox::Information);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    default:
      box.setIcon(QMessageBox::Critical);
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
}

int QtDialogs::MsgBox(const QString& text, int style, const QString& title) {
  QMessageBox box(owner_);
  PrepareMessageBox(box, text, style, title);
  box.exec();
  if (!IsQuestionStyle(style)) return kMsgOk;
  QAbstractButton* clicked = box.clickedButton();
  if (clicked && clicked == box.button(QMessageBox::Yes)) return kMsgYes;
  if (clicked && clicked == box.button(QMessageBox::No)) return kMsgNo;
  return kMsgCancel;
}

void PrepareYesNoAllBox(QMessageBox& box, const QString& text, const QString& title) {
  PrepareMessageBox(box, text, kMsgQuestion, title);
  // Only these buttons: Escape here means No.
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  // Qt's own word for this button reads oddly in Japanese; the box asks
  // whether to replace files, so the button says so.
  box.addButton(QStringLiteral("すべて上書き(&A)"), QMessageBox::YesRole);
  // Enter or Escape replaces nothing.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
}

int QtDialogs::AskYesNoAll(const QString& text, const QString& title) {
  QMessageBox box(owner_);
  PrepareYesNoAllBox(box, text, title);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (clicked == box.button(QMessageBox::Yes)) return kMsgYes;
  if (clicked && box.buttonRole(clicked) == QMessageBox::YesRole) return kMsgYesToAll;
  return kMsgNo;
}

void PrepareFolderDialog(QFileDialog& dialog, const FolderDialogRequest& request) {
  // Qt's own dialog, in the Japanese of the installed translations, as for
  // files.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setWindowTitle(request.title);
  const bool known = !request.initialDir.isEmpty() && QFileInfo(request.initialDir).isDir();
  dialog.setDirectory(known ? request.initialDir : QDir::homePath());
}

QString QtDialogs::ChooseFolder(const FolderDialogRequest& request) {
  QFileDialog dialog(owner_);
  PrepareFolderDialog(dialog, request);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

QString ResolveTypedFile(const QString& path, const QString& defaultSuffix) {
  const QFileInfo typed(path);
  if (typed.exists() || defaultSuffix.isEmpty() || typed.fileName().isEmpty() ||
      typed.fileName().contains(u'.'))
    return path;
  const QString wanted = typed.fileName() + u'.' + defaultSuffix;
  const QString asGiven = typed.absolutePath() + u'/' + wanted;
  if (QFileInfo::exists(asGiven)) return asGiven;
  QDirIterator it(typed.absolutePath(), QDir::Files | QDir::Hidden | QDir::System);
  while (it.hasNext()) {
    it.next();
    const QString name = it.fileName();
    // The name exactly as typed; only the suffix in any case.
    if (name.size() == wanted.size() && name.startsWith(typed.fileName() + u'.') &&
        name.endsWith(defaultSuffix, Qt::CaseInsensitive))
      return it.filePath();
  }
  return path + u'.' + defaultSuffix;
}

void OpenFileDialog::accept() {
  const QStringList typed = selectedFiles();
  if (typed.size() == 1) {
    const QString resolved = ResolveTypedFile(typed.first(), suffix_);
    if (resolved != typed.first()) selectFile(resolved);
  }
  QFileDialog::accept();
}

void PrepareFileDialog(OpenFileDialog& dialog, const FileDialogRequest& request) {
  // Qt's own dialog: its filters can be made case-free and it speaks the
  // Japanese of the installed translations; it never changes the current
  // folder.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setWindowTitle(request.title);
  dialog.setFileMode((request.flags & kOfnFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  const QStringList filters = QtNameFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  dialog.SetTypedNameSuffix(request.defaultExt);

  // An initial file with a folder of its own starts the dialog there, as on
  // Windows; otherwise the initial folder, else the user's home.
  const QFileInfo file(request.fileName);
  QString folder;
  if (!request.fileName.isEmpty() && request.fileName.contains(u'/') && file.absoluteDir().exists())
    folder = file.absolutePath();
  else if (!request.initialDir.isEmpty() && QFileInfo(request.initialDir).isDir())
    folder = request.initialDir;
  else
    folder = QDir::homePath();
  dialog.setDirectory(folder);
  if (!request.fileName.isEmpty()) dialog.selectFile(file.fileName());
}

QString QtDialogs::OpenFile(const FileDialogRequest& request) {
  OpenFileDialog dialog(owner_);
  PrepareFileDialog(dialog, request);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

bool InstallJapaneseQtTexts() {
  auto* translator = new QTranslator(qApp);
  if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}
