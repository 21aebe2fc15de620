// The settings file reader and writer on any file content. Besides "no
// crash": a value written is read back as written, a write leaves every
// other key's value as it was, a number written as number text reads back
// as that number, and no temporary file stays behind.
//
// Input: SECTION NUL KEY NUL VALUE NUL SECTION2 NUL KEY2 NUL FILE-CONTENT
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "platform/profile.h"

namespace {

constexpr int kBufferSize = 1 << 20;

// Names the file format can carry as a section or key name at all. A line
// that starts with U+FEFF loses it when read (it reads as a byte order
// mark), so a key cannot start with one.
bool writableName(const QString& name) {
  if (name.isEmpty() || name != name.trimmed() || name.startsWith(QChar(0xFEFF))) return false;
  if (name.startsWith(u';') || name.startsWith(u'#')) return false;
  for (QChar c : name)
    if (c == u'[' || c == u']' || c == u'=' || c == u'\n' || c == u'\r') return false;
  return true;
}

// Values that read back as written: the reader takes one pair of
// surrounding quotes (double or single) off, as the Windows functions do.
bool writableValue(const QString& value) {
  const QString t = value.trimmed();
  for (QChar q : {u'"', u'\''})
    if (t.startsWith(q) || t.endsWith(q)) return false;
  return !value.contains(u'\n') && !value.contains(u'\r');
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

KOBUNE_FUZZ_TARGET(profile) {
  static QTemporaryDir dir;
  FUZZ_CHECK(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("kobune.INI"));

  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QList<QByteArray> fields = bytes.split('\0');
  while (fields.size() < 6) fields.append(QByteArray());
  const QString section = QString::fromUtf8(fields[0]);
  const QString key = QString::fromUtf8(fields[1]);
  const QString value = QString::fromUtf8(fields[2]);
  const QString section2 = QString::fromUtf8(fields[3]);
  const QString key2 = QString::fromUtf8(fields[4]);
  qsizetype contentStart = 0;
  for (int i = 0; i < 5; ++i) contentStart += fields[i].size() + 1;
  const QByteArray content = contentStart < bytes.size() ? bytes.mid(contentStart) : QByteArray();

  {
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(content) == content.size());
  }

  (void)ReadProfileInt(path, section, key, -7);
  const QString before2 = ReadProfileText(path, section2, key2, QStringLiteral("<none>"), kBufferSize);
  const QString cut = ReadProfileText(path, section, key, QString(), 4);
  FUZZ_CHECK(cut.size() <= 3);

  if (writableName(section) && writableName(key) && writableValue(value)) {
    FUZZ_CHECK(WriteProfileText(path, section, key, value));
    FUZZ_CHECK(ReadProfileText(path, section, key, QStringLiteral("<none>"), kBufferSize) == value.trimmed());
    const bool other = !sameName(section, section2) || !sameName(key, key2);
    if (other)
      FUZZ_CHECK(ReadProfileText(path, section2, key2, QStringLiteral("<none>"), kBufferSize) == before2);

    int32_t number = 0;
    std::memcpy(&number, bytes.leftJustified(4, '\0').constData(), 4);
    FUZZ_CHECK(WriteProfileText(path, section, key, NumberText(number)));
    FUZZ_CHECK(ReadProfileInt(path, section, key, number == 0 ? 1 : 0) == number);
    if (other)
      FUZZ_CHECK(ReadProfileText(path, section2, key2, QStringLiteral("<none>"), kBufferSize) == before2);
  }

  const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
  FUZZ_CHECK(left == QStringList{QStringLiteral("kobune.INI")});
  return 0;
}
