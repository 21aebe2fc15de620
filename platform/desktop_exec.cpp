#include "platform/desktop_exec.h"

#include <glib.h>

#include <QByteArray>
#include <QFile>

namespace {

// Expands the field codes inside one argument. A code that stands alone
// as an argument and expands to nothing removes the argument (%i without
// an icon, %k without a location); the deprecated codes expand to nothing.
void expandArgument(const QString& arg, const DesktopEntryFacts& entry, const QString& filePath,
                    QStringList& out, bool& fileGiven) {
  if (arg == QLatin1String("%i")) {
    if (!entry.icon.isEmpty()) out << QStringLiteral("--icon") << entry.icon;
    return;
  }
  QString text;
  bool dropIfEmpty = false;
  for (qsizetype i = 0; i < arg.size(); ++i) {
    if (arg[i] != QLatin1Char('%') || i + 1 >= arg.size()) {
      text += arg[i];
      continue;
    }
    const QChar code = arg[++i];
    switch (code.unicode()) {
      case 'f':
      case 'F':
      case 'u':
      case 'U':
        text += filePath;
        fileGiven = true;
        break;
      case 'c':
        text += entry.name;
        break;
      case 'k':
        text += entry.location;
        dropIfEmpty = true;
        break;
      case 'i':
        text += entry.icon;
        break;
      case '%':
        text += QLatin1Char('%');
        break;
      default:  // %d %D %n %N %v %m and unknown codes
        dropIfEmpty = true;
        break;
    }
  }
  if (dropIfEmpty && text.isEmpty()) return;
  out << text;
}

}  // namespace

std::optional<QStringList> ExpandExecLine(const DesktopEntryFacts& entry, const QString& filePath) {
  // GLib's parser follows the shell's quoting, of which the Exec rules are a
  // subset; it only splits the text and runs nothing.
  const QByteArray exec = entry.exec.toUtf8();
  gint argc = 0;
  gchar** argv = nullptr;
  if (exec.trimmed().isEmpty() || !g_shell_parse_argv(exec.constData(), &argc, &argv, nullptr))
    return std::nullopt;
  QStringList out;
  bool fileGiven = false;
  for (gint i = 0; i < argc; ++i) {
    const QString arg = QString::fromUtf8(argv[i]);
    if (i == 0)
      out << arg;  // the program itself holds no field codes
    else
      expandArgument(arg, entry, filePath, out, fileGiven);
  }
  g_strfreev(argv);
  if (out.isEmpty() || out.front().isEmpty()) return std::nullopt;
  if (!fileGiven) out << filePath;
  return out;
}

std::optional<QStringList> InTerminal(const QStringList& argv) {
  struct Terminal {
    const char* program;
    const char* option;  // what comes before the command to run
  };
  static const Terminal kTerminals[] = {
      {"x-terminal-emulator", "-e"},
      {"gnome-terminal", "--"},
      {"konsole", "-e"},
      {"xfce4-terminal", "-x"},
      {"mate-terminal", "-x"},
      {"lxterminal", "-e"},
      {"tilix", "-e"},
      {"qterminal", "-e"},
      {"xterm", "-e"},
  };
  for (const Terminal& t : kTerminals) {
    gchar* found = g_find_program_in_path(t.program);
    if (!found) continue;
    QStringList out{QFile::decodeName(found), QLatin1String(t.option)};
    g_free(found);
    out << argv;
    return out;
  }
  return std::nullopt;
}
