#include "app/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/command_line_launch.h"
#include "app/environment.h"
#include "app/file_manager_modes.h"
#include "app/frm_main.h"
#include "app/handed_over_archive.h"
#include "app/program_resources.h"
#include "app/services.h"
#include "core/app.h"
#include "core/text.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/process_exit.h"
#include "platform/qt_dialogs.h"
#include "platform/session_end.h"
#include "platform/single_instance.h"
#include "run/pending_write_back.h"

namespace {

const char kHelp[] =
    "usage: kobune [ARCHIVE]\n"
    "       kobune --compress FILE...\n"
    "       kobune --extract [--to DIR | --to | --choose-folder] ARCHIVE...\n"
    "Lists the entries of an LZH archive in KOBUNE's window; running an entry\n"
    "opens it with the desktop's program for it and offers to write a changed\n"
    "file back. Given an archive of one entry, runs it at once and ends.\n"
    "The whole command line is one archive path. A KOBUNE already running\n"
    "opens the archive in its own window.\n"
    "Without the window, as the file manager's menu runs them:\n"
    "  --compress FILE...   the files and folders into one new archive beside\n"
    "                       the first, named after it (NAME (2).lzh when taken)\n"
    "  --extract ARCHIVE... each archive into a new folder beside it, named\n"
    "                       after it, or beside it when it holds one top folder\n"
    "  --to DIR             extract into DIR instead, asking before replacing\n"
    "  --to, --choose-folder  the same, into a folder chosen in a dialog\n"
    "  kobune --help      this text\n"
    "  kobune --version   the version\n"
    "See kobune(1).\n";

// The answer to a lone --help or --version, which needs no window system
// and touches no file; false for any other command line.
bool answerQuestion(int argc, char** argv) {
  if (argc != 2) return false;
  if (!std::strcmp(argv[1], "--help")) {
    std::fputs(kHelp, stdout);
    return true;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("KOBUNE %d.%d.%d\n", KOBUNE_VERSION_MAJOR, KOBUNE_VERSION_MINOR, KOBUNE_VERSION_PATCH);
    return true;
  }
  return false;
}

}  // namespace

QString CommandLinePath(const QStringList& arguments, const QString& startDir) {
  QString path = TrimBlanks(arguments.join(u' '));
  if (path.isEmpty()) return QString();
  if (QDir::isRelativePath(path)) path = QDir(startDir).filePath(path);
  // The probe: anything but an existing file is dropped without a word.
  if (!QFileInfo(path).isFile()) return QString();
  return path;
}

void ActivatePreviousInstance(App& app, SingleInstance& instance, const QString& archivePath) {
  // The check comes before anything touches the work folder or the
  // settings file. When it cannot be made, this start carries on as an
  // ordinary one.
  const SingleInstance::Claim claim = instance.ClaimInstance(archivePath);
  if (claim == SingleInstance::Claim::Busy) TellInstanceBusy(app, archivePath);
  if (claim == SingleInstance::Claim::HandedOver || claim == SingleInstance::Claim::Busy)
    app.exiter->EndNow();
}

void TellInstanceBusy(App& app, const QString& archivePath) {
  QString text = QStringLiteral("起動中のKOBUNEが応答しません。");
  if (!archivePath.isEmpty()) text += QStringLiteral("\r\n次の書庫を渡せませんでした。\r\n") + archivePath;
  text += QStringLiteral("\r\nしばらくしてから、もう一度開いてください。");
  std::fprintf(stderr, "kobune: the running KOBUNE does not answer%s%s\n", archivePath.isEmpty() ? "" : "; not opened: ",
               archivePath.toLocal8Bit().constData());
  app.dialogs->MsgBox(text, kMsgCritical, QStringLiteral("困りました"));
}

void RaiseLastActiveWindow(QWidget* mainWindow) {
  QWidget* target = QApplication::activeModalWidget();
  if (!target || !target->isVisible()) target = mainWindow;
  if (target->isMinimized()) target->setWindowState(target->windowState() & ~Qt::WindowMinimized);
  target->show();
  target->raise();
  target->activateWindow();
}

int KobuneMain(int argc, char** argv) {
  if (answerQuestion(argc, argv)) return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  std::optional<ModeRequest> mode;
  if (AsksForMode(arguments)) {
    QString error;
    mode = ParseModeRequest(arguments, QDir::currentPath(), &error);
    if (!mode) {
      std::fprintf(stderr, "kobune: %s (see kobune --help)\n", error.toLocal8Bit().constData());
      return 2;
    }
  }
  if (NoDisplayToTry()) {
    std::fprintf(stderr, "%s\n", NoDisplayLine().constData());
    return 1;
  }
  // Taken before InitEnvironment makes the work folder current.
  const QString startDir = QDir::currentPath();
  PreferX11Display();
  std::optional<DisplayStartGuard> displayGuard(std::in_place);
  QApplication qapp(argc, argv);
  displayGuard.reset();
  QApplication::setApplicationName(QStringLiteral("KOBUNE"));
  QApplication::setWindowIcon(ProgramIcon());
  InstallJapaneseQtTexts();

  App app;
  Services services;
  WireServices(app, services);
  // The file manager's commands read archives and make new files only:
  // they share nothing with a window that runs (no work folder, no
  // settings), so they run here, also beside one, and never hand over.
  if (mode) {
    WireWindows(app, services, nullptr);
    return RunMode(app, *mode);
  }

  // The path is absolute, so that a running instance, whose current folder
  // is its work folder, can open it too.
  const QString path = CommandLinePath(QApplication::arguments().mid(1), startDir);
  SingleInstance instance;
  services.exiter.SetBeforeEnd([&instance] { instance.Release(); });
  ActivatePreviousInstance(app, instance, path);
  InitEnvironment(app);

  frmMain form(app);
  app.view = &form;
  WireWindows(app, services, &form);
  HandedOverArchive handedOver(app, [&app] { return ProgramBusy(app); });
  instance.SetOnActivate([&form, &handedOver](const QString& archivePath) {
    RaiseLastActiveWindow(&form);
    handedOver.Take(archivePath);
  });
  const SessionEndWatch sessionEnd([&form] { form.EndSession(); });
  QObject::connect(&qapp, &QGuiApplication::commitDataRequest, &form, [&form] { form.Form_Unload(); });
  form.Form_Load();
  // An edit left in the work folder by an earlier run is offered again.
  RestorePendingWriteBack(app);

  if (path.isEmpty()) {
    form.show();
  } else {
    form.SetState(MainView::WindowState::Minimized);
    form.show();
    app.st.ArchivePath = path;
    OpenFromCommandLine(app);
  }
  return qapp.exec();
}
