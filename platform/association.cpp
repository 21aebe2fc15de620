// GIO's headers use "signals" as a field name, which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "platform/association.h"
#include "platform/command_line.h"
#include "platform/desktop_exec.h"
#include "platform/mime_defaults.h"

#include <algorithm>

namespace {

// As much of the file as GIO's own type sniffing looks at.
constexpr qint64 kSniffSize = 4096;
// Success is any result of 32 or more; callers look at nothing else.
constexpr int kFoundResult = 42;

QString takeString(gchar* s) {
  QString out = s ? QString::fromUtf8(s) : QString();
  g_free(s);
  return out;
}

template <typename T>
struct GObjectRef {
  T* p;
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
};

}  // namespace

void WriteAnswer(QString& buffer, const QString& answer) {
  if (buffer.size() < answer.size()) buffer.resize(answer.size(), QLatin1Char(' '));
  buffer.replace(0, answer.size(), answer);
}

namespace {

// True when a desktop file of that name is installed (and its TryExec, if
// any, is found).
bool installed(const QString& id) {
  GObjectRef<GDesktopAppInfo> app{g_desktop_app_info_new(id.toUtf8().constData())};
  return app.p != nullptr;
}

}  // namespace

int GioAssociation::FindExecutable(const QString& file, const QString& directory, QString& buffer) {
  detail_.clear();
  const QString path = QDir::isAbsolutePath(file) ? file : QDir(directory).filePath(file);
  QFile f(path);
  if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) return kAssociationFileNotFound;
  const QByteArray head = f.read(kSniffSize);
  f.close();

  const QByteArray name = path.toUtf8();
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(name.constData(), reinterpret_cast<const guchar*>(head.constData()),
                                     static_cast<gsize>(head.size()), &uncertain);
  const QString mime = takeString(g_content_type_get_mime_type(type));
  // A default the user set whose program is gone: GIO would open the file
  // with some other program of the type, one the user never chose.
  const QStringList named = DefaultApplicationIds(mime);
  if (!named.isEmpty() && std::none_of(named.begin(), named.end(), installed)) {
    g_free(type);
    detail_ = QStringLiteral("この種類のファイル（") + mime + QStringLiteral("）に設定されたプログラム（") +
              named.join(QStringLiteral("、")) + QStringLiteral("）がインストールされていません。\r\n") +
              HowToChooseAProgram(mime);
    return kAssociationNone;
  }
  GObjectRef<GAppInfo> app{g_app_info_get_default_for_type(type, FALSE)};
  g_free(type);
  if (!app.p || !G_IS_DESKTOP_APP_INFO(app.p)) {
    detail_ = QStringLiteral("この種類のファイル（") + mime + QStringLiteral("）を開くプログラムが決まっていません。\r\n") +
              HowToChooseAProgram(mime);
    return kAssociationNone;
  }
  GDesktopAppInfo* desktop = G_DESKTOP_APP_INFO(app.p);

  DesktopEntryFacts entry;
  entry.exec = takeString(g_desktop_app_info_get_string(desktop, "Exec"));
  entry.icon = takeString(g_desktop_app_info_get_string(desktop, "Icon"));
  entry.name = QString::fromUtf8(g_app_info_get_name(app.p));
  if (const char* location = g_desktop_app_info_get_filename(desktop))
    entry.location = QFile::decodeName(location);

  std::optional<QStringList> argv = ExpandExecLine(entry, path);
  if (!argv) return kAssociationNone;
  if (g_desktop_app_info_get_boolean(desktop, "Terminal")) {
    argv = InTerminal(*argv);
    if (!argv) {
      detail_ = QStringLiteral("このプログラムは端末の中で動きますが、端末のプログラムが見つかりません。");
      return kAssociationFileNotFound;
    }
  }

  const QByteArray program = QFile::encodeName(argv->front());
  gchar* found = g_find_program_in_path(program.constData());
  if (!found) {
    detail_ = QStringLiteral("この種類のファイル（") + mime + QStringLiteral("）を開くプログラムが見つかりません：\r\n") +
              argv->front() + QStringLiteral("\r\n") + HowToChooseAProgram(mime);
    return kAssociationFileNotFound;
  }
  const QString programPath = QFile::decodeName(found);
  g_free(found);

  const QStringList args = argv->mid(1);
  QString answer = QuoteCommandPart(programPath) + QChar(0);
  if (!args.isEmpty()) answer += JoinCommandLine(args) + QChar(0);
  WriteAnswer(buffer, answer);
  return kFoundResult;
}
