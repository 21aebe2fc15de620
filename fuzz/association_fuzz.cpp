// From a desktop entry's Exec line to the started program's argument
// vector: the field-code expansion, the answer the association lookup
// writes into the result buffer, the command line rebuilt from that buffer,
// and the split before the process start. Whatever the Exec line and the
// file name hold (blanks, quotes, backslashes, "$", NULs, any Unicode), the
// program must receive exactly the arguments the expansion produced.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "fuzz/fuzz_target.h"
#include "platform/association.h"
#include "platform/command_line.h"
#include "platform/desktop_exec.h"
#include "run/start_associated_app.h"

KOBUNE_FUZZ_TARGET(association) {
  // Exec line, then the file's path, then the desktop file's location,
  // separated by NULs.
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QList<QByteArray> fields = bytes.split('\0');
  DesktopEntryFacts facts;
  facts.exec = QString::fromUtf8(fields.value(0));
  const QString filePath = QString::fromUtf8(fields.value(1));
  facts.location = QString::fromUtf8(fields.value(2));
  facts.name = QStringLiteral("Editor");
  facts.icon = QStringLiteral("editor");

  // Any text splits into parts that join and split back unchanged.
  const QStringList anyParts = SplitCommandLine(facts.exec);
  FUZZ_CHECK(SplitCommandLine(JoinCommandLine(anyParts)) == anyParts);

  std::optional<QStringList> argv = ExpandExecLine(facts, filePath);
  if (!argv) return 0;
  FUZZ_CHECK(!argv->isEmpty());
  FUZZ_CHECK(SplitCommandLine(JoinCommandLine(*argv)) == *argv);

  // The buffer as the lookup leaves it: program, NUL, arguments, NUL, over
  // the blanks it was given.
  const QStringList args = argv->mid(1);
  QString answer = QuoteCommandPart(argv->front()) + QChar(0);
  if (!args.isEmpty()) answer += JoinCommandLine(args) + QChar(0);
  QString buffer(255, QLatin1Char(' '));
  WriteAnswer(buffer, answer);
  FUZZ_CHECK(buffer.startsWith(answer));
  FUZZ_CHECK(SplitCommandLine(RebuildCommandLine(buffer)) == *argv);
  return 0;
}
