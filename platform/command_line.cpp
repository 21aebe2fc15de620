#include "platform/command_line.h"

namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

bool needsQuotes(const QString& part) {
  if (part.isEmpty()) return true;
  for (QChar c : part) {
    if (isBlank(c) || c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('\n') ||
        c == QLatin1Char('\r'))
      return true;
  }
  return false;
}

}  // namespace

QString QuoteCommandPart(const QString& part) {
  if (!needsQuotes(part)) return part;
  QString out;
  out.reserve(part.size() + 2);
  out += QLatin1Char('"');
  for (QChar c : part) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) out += QLatin1Char('\\');
    out += c;
  }
  out += QLatin1Char('"');
  return out;
}

QString JoinCommandLine(const QStringList& parts) {
  QStringList quoted;
  quoted.reserve(parts.size());
  for (const QString& p : parts) quoted << QuoteCommandPart(p);
  return quoted.join(QLatin1Char(' '));
}

QStringList SplitCommandLine(const QString& line) {
  QStringList parts;
  QString cur;
  bool inPart = false, inQuotes = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (inQuotes) {
      if (c == QLatin1Char('\\') && i + 1 < line.size() &&
          (line[i + 1] == QLatin1Char('"') || line[i + 1] == QLatin1Char('\\'))) {
        cur += line[++i];
      } else if (c == QLatin1Char('"')) {
        inQuotes = false;
      } else {
        cur += c;
      }
    } else if (isBlank(c)) {
      if (inPart) parts << cur;
      cur.clear();
      inPart = false;
    } else {
      inPart = true;
      if (c == QLatin1Char('"'))
        inQuotes = true;
      else
        cur += c;
    }
  }
  if (inPart) parts << cur;
  return parts;
}
