#include "archive/quote_argument.h"

namespace {

bool isBlankOrControl(QChar c) { return c.unicode() <= 32; }

}  // namespace

QString QuoteArgument(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && isBlankOrControl(text[end - 1])) --end;
  // A text of nothing but blanks and control characters stays whole.
  const QString work = end > 0 ? text.left(end) : text;
  for (QChar c : work) {
    if (isBlankOrControl(c)) return QLatin1Char('"') + work + QLatin1Char('"');
  }
  return work;
}
