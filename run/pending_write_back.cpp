#include "run/pending_write_back.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

#include "core/app.h"
#include "core/extracted_files.h"
#include "core/main_view.h"
#include "core/settings.h"
#include "platform/dialogs.h"
#include "platform/run_folders.h"
#include "run/extracted_file_watch.h"
#include "run/run_text.h"

namespace {

const QString kSection = QStringLiteral("WriteBack");
const QString kCount = QStringLiteral("Count");
const QString kArchive = QStringLiteral("Archive");
const QString kEntry = QStringLiteral("Entry");
const QString kFile = QStringLiteral("File");
const QString kTime = QStringLiteral("Time");
// Paths of any length the settings file holds; a time is 20 digits at most.
constexpr int kTextSize = 32768;
constexpr int kTimeSize = 32;
// More records than this are not read back: a hand-edited count.
constexpr int kMostRecords = 10000;

QString key(const QString& name, int n) { return name + QString::number(n); }

QString read(const AppState& st, const QString& k, int size = kTextSize) {
  return ReadProfileText(st, kSection, k, QString(), size);
}

// Record n (0: the one-file form without numbers, as earlier versions
// stored it).
std::optional<ExtractedFile> readRecord(const AppState& st, int n) {
  const auto k = [n](const QString& name) { return n == 0 ? name : key(name, n); };
  ExtractedFile f;
  f.Path = read(st, k(kFile));
  f.Entry = read(st, k(kEntry));
  f.Archive = read(st, k(kArchive));
  bool timeOk = false;
  f.Time = read(st, k(kTime), kTimeSize).toLongLong(&timeOk);
  if (f.Path.isEmpty() || f.Archive.isEmpty() || f.Entry.isEmpty() || !timeOk) return std::nullopt;
  return f;
}

void logDropped(const ExtractedFile& f, const QString& why) {
  const QByteArray line =
      QStringLiteral("kobune: 設定ファイルの WriteBack の %1 は使いません（%2）\n").arg(f.Path, why).toLocal8Bit();
  std::fputs(line.constData(), stderr);
}

// Why a stored record names nothing of ours; empty when it does. The file
// must be the entry's own name in a folder of the work folder (or in the
// work folder itself, as earlier versions extracted), reached without a
// link.
QString whyNotOurs(const AppState& st, const ExtractedFile& f) {
  const QString base = QDir::cleanPath(st.TempDir) + u'/';
  const QString folder = FolderOf(f);
  if (!folder.startsWith(base)) return QStringLiteral("作業フォルダーの外です");
  const QString inside = folder.mid(base.size());
  bool number = inside.isEmpty();
  if (!number && inside.endsWith(u'/')) inside.chopped(1).toULongLong(&number);
  if (!f.Path.endsWith(TrimBlanks(QStringLiteral("x") + f.Entry).mid(1)) || !number)
    return QStringLiteral("書庫のファイル名と合いません");
  return WhyNotAFileBelow(st.TempDir, f.Path);
}

bool storeAll(const AppState& st) {
  const int before = ReadProfileInt(st, kSection, kCount, 0);
  const bool oneFileForm = !read(st, kFile).isEmpty();
  // Nothing stored and nothing to store: the file stays as it is. (One that
  // cannot be read may hold records: it is written, or said to fail.)
  const QFileInfo file(st.IniPath);
  if (st.Extracted.empty() && before == 0 && !oneFileForm && (!file.exists() || file.isFile())) return true;
  // The count goes first and the file of each record last: a write that
  // fails on the way leaves no record pointing at the wrong entry.
  bool ok = !oneFileForm || WriteProfileText(st, kSection, kFile, QString());
  ok = WriteProfileText(st, kSection, kCount, NumberText(static_cast<int>(st.Extracted.size()))) && ok;
  int n = 0;
  for (const ExtractedFile& f : st.Extracted) {
    ++n;
    const bool whole = WriteProfileText(st, kSection, key(kFile, n), QString()) &&
                       WriteProfileText(st, kSection, key(kArchive, n), f.Archive) &&
                       WriteProfileText(st, kSection, key(kEntry, n), f.Entry) &&
                       WriteProfileText(st, kSection, key(kTime, n), QString::number(f.Time)) &&
                       WriteProfileText(st, kSection, key(kFile, n), f.Path);
    // A name the file cannot carry (a line break) leaves no record behind.
    if (!whole) WriteProfileText(st, kSection, key(kFile, n), QString());
    ok = whole && ok;
  }
  for (int m = n + 1; m <= before && m <= kMostRecords; ++m)
    ok = WriteProfileText(st, kSection, key(kFile, m), QString()) && ok;
  return ok;
}

}  // namespace

void StorePendingWriteBack(App& app) {
  if (storeAll(app.st) || app.st.WriteBackRecordRefused) return;
  app.st.WriteBackRecordRefused = true;
  app.dialogs->MsgBox(QStringLiteral("変更したファイルの記録を設定ファイルに保存できませんでした。\r\n") +
                          QStringLiteral("書庫に保存しないまま KOBUNE を終わると、変更は次の起動で取り戻せません。\r\n") +
                          app.st.IniPath,
                      kMsgCritical, QStringLiteral("困りました"));
}

void DiscardPendingFiles(App& app) {
  AppState& st = app.st;
  const std::vector<size_t> pending = PendingWriteBacks(st);
  for (auto i = pending.rbegin(); i != pending.rend(); ++i) {
    ReportNotRemoved(RemoveFromWorkFolder(st.TempDir, st.Extracted[*i].Path));
    st.Extracted.erase(st.Extracted.begin() + static_cast<std::ptrdiff_t>(*i));
  }
  WatchExtractedFiles(app);
  if (pending.empty() || storeAll(st)) return;
  app.dialogs->MsgBox(QStringLiteral("変更を捨てたことを設定ファイルに記録できませんでした。\r\n") +
                          QStringLiteral("次の起動で、もう一度保存するかたずねることがあります。\r\n") + st.IniPath,
                      kMsgCritical, QStringLiteral("困りました"));
}

void ForgetExtractedEntry(App& app, const QString& archive, const QString& entry) {
  AppState& st = app.st;
  const auto before = st.Extracted.size();
  std::erase_if(st.Extracted, [&](const ExtractedFile& f) {
    return f.Entry == entry && SameFile(f.Archive, archive) && !ExtractedFileChanged(st, f);
  });
  if (st.Extracted.size() == before) return;
  WatchExtractedFiles(app);
  StorePendingWriteBack(app);
}

void RestorePendingWriteBack(App& app) {
  AppState& st = app.st;
  if (st.TempDir.isEmpty()) return;
  std::vector<ExtractedFile> stored;
  if (auto old = readRecord(st, 0)) stored.push_back(*old);
  const int count = std::min(ReadProfileInt(st, kSection, kCount, 0), kMostRecords);
  for (int n = 1; n <= count; ++n)
    if (auto f = readRecord(st, n)) stored.push_back(*f);

  QStringList keep;
  for (const ExtractedFile& f : stored) {
    if (const QString why = whyNotOurs(st, f); !why.isEmpty()) {
      logDropped(f, why);
      continue;
    }
    // Written back, or never changed: nothing to offer.
    if (!ExtractedFileChanged(st, f)) continue;
    st.Extracted.push_back(f);
    const QString base = QDir::cleanPath(st.TempDir) + u'/';
    keep << QDir::cleanPath(f.Path).mid(base.size()).section(u'/', 0, 0);
  }
  // What is neither pending nor held open by a program is of no use now.
  ReportNotRemoved(RemoveWorkFolderExcept(st.TempDir, keep));
  if (!stored.empty()) storeAll(st);
  if (st.Extracted.empty()) return;
  if (app.view) {
    app.view->SetSaveMenuEnabled(true);
    app.view->SetSaveEnabled(true);
  }
  WatchExtractedFiles(app);
}
