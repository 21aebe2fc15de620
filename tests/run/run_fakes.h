// Scripted fakes of the association lookup, the process start and the
// archiver, for the run routines.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <lzh/command.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QThread>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/archive_library.h"
#include "platform/association.h"
#include "platform/process.h"
#include "tests/support/fakes.h"

// Gives a file a modification time, with full resolution.
inline bool SetFileTime(const QString& path, FileTime t) {
  const timespec times[2] = {{t / 1'000'000'000, t % 1'000'000'000}, {t / 1'000'000'000, t % 1'000'000'000}};
  return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Serves events until done() holds or ms have passed; true when it held.
inline bool PumpEventsUntil(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// What an editor does to the extracted file: new content, a later time.
inline void EditLater(AppState& st, const QByteArray& text) {
  QFile f(LastExtracted(st).Path);
  if (f.open(QIODevice::Append)) f.write(text);
  f.close();
  SetFileTime(LastExtracted(st).Path, LastExtracted(st).Time + 1'000'000'000);
}

// Answers every lookup with `result` and `answer`.
class FakeAssociation : public Association {
 public:
  int result = 42;
  QString answer = QStringLiteral("/usr/bin/editor") + QChar(0) + QStringLiteral("file") + QChar(0);
  struct Call {
    QString file, directory;
  };
  std::vector<Call> calls;
  QString detail;  // the failure's detail
  QString FailureDetail() const override { return detail; }
  int FindExecutable(const QString& file, const QString& directory, QString& buffer) override {
    calls.push_back({file, directory});
    if (result >= kAssociationFound) WriteAnswer(buffer, answer);
    return result;
  }
};

class FakeStartedProcess : public StartedProcess {
 public:
  bool HasEnded() override { return true; }
};

// "Runs" a program by calling `program` (the editor's work) during the wait.
class FakeProcessStarter : public ProcessStarter {
 public:
  bool failStart = false;
  QStringList started;
  std::function<void()> program;
  std::function<void()> duringWait;  // after the program, still inside the wait
  int waits = 0;
  int lastMinimumMs = 0;
  qint64 ranMs = 0;  // how long the program "ran": 0 is a hand-off
  std::shared_ptr<StartedProcess> Start(const QString& commandLine) override {
    started << commandLine;
    if (failStart) return nullptr;
    return std::make_shared<FakeStartedProcess>();
  }
  qint64 WaitForEnd(StartedProcess&, int minimumMs) override {
    ++waits;
    lastMinimumMs = minimumMs;
    if (program) program();
    if (duringWait) duringWait();
    return ranMs;
  }
};

// Archives in memory, by path; `e` writes an entry into the folder given,
// `f` reads it back.
class FakeArchiver : public ArchiveLibrary {
 public:
  using Entries = std::vector<std::pair<QString, QByteArray>>;
  std::map<QString, Entries> archives;
  QStringList commands;
  int failWith = 0;  // result of the next commands when not 0
  int damageAtEnd = 0;  // when not 0, what a step past the last entry gives
  std::string failOutput;  // the library's words with a failWith result
  std::string freshenOutput;  // what a successful `f` says

  int Unlha(void*, const QByteArray& line, char* output, std::uint32_t size) override {
    if (output && size) output[0] = 0;
    commands << QString::fromUtf8(line);
    if (failWith) {
      if (output && size) std::strncpy(output, failOutput.c_str(), size - 1);
      return failWith;
    }
    const QStringList a = split(line);
    if (a.size() != 4 || !archives.count(a[1])) return -32000;
    Entries& entries = archives[a[1]];
    for (auto& [name, data] : entries) {
      if (name != a[3]) continue;
      const QString path = a[2] + name;
      if (a[0] == QLatin1String("e")) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return -32001;
        f.write(data);
        return 0;
      }
      if (a[0] == QLatin1String("f")) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return -32002;
        data = f.readAll();
        if (output && size) qstrncpy(output, freshenOutput.c_str(), size);
        return 0;
      }
    }
    return -32003;
  }
  int GetFileCount(const QByteArray& path) override {
    const QString p = unquote(path);
    return archives.count(p) ? static_cast<int>(archives[p].size()) : -1;
  }
  std::uint32_t OpenArchive(void*, const QByteArray& path, std::uint32_t) override {
    open_ = unquote(path);
    pos_ = 0;
    return archives.count(open_) ? 7 : 0;
  }
  int FindFirst(std::uint32_t, const QByteArray&) override {
    pos_ = 0;
    return pos_ < archives[open_].size() ? 0 : kLibraryNoMoreEntries;
  }
  int FindNext(std::uint32_t) override {
    if (++pos_ < archives[open_].size()) return 0;
    return damageAtEnd ? damageAtEnd : kLibraryNoMoreEntries;
  }
  int GetFileName(std::uint32_t, char* buffer, int size) override {
    const QByteArray n = archives[open_].at(pos_).first.toUtf8();
    if (n.size() >= size) return -1;
    std::memcpy(buffer, n.constData(), static_cast<size_t>(n.size()) + 1);
    return 0;
  }
  int CloseArchive(std::uint32_t) override { return 0; }

  QByteArray entry(const QString& archive, const QString& name) {
    for (auto& [n, d] : archives[archive])
      if (n == name) return d;
    return {};
  }

 private:
  // Arguments and paths by the library's own splitter, so that the fake
  // reads a line exactly as the archiver would.
  static QStringList split(const QByteArray& line) {
    QStringList parts;
    for (const std::string& a : lzh::splitCommandLine(line.toStdString())) parts << QString::fromStdString(a);
    return parts;
  }
  static QString unquote(const QByteArray& path) { return split(path).join(QLatin1Char(' ')); }
  QString open_;
  size_t pos_ = 0;
};

// A FakeApp with the run's services and a real work folder.
struct RunFixture : FakeApp {
  FakeAssociation association;
  FakeProcessStarter processes;
  FakeArchiver archiver;
  RunFixture(const std::string& root) {
    app.association = &association;
    app.processes = &processes;
    app.lib = &archiver;
    app.st.TempDir = QString::fromStdString(root) + QStringLiteral("/temp/");
    app.st.IniPath = QString::fromStdString(root) + QStringLiteral("/KOBUNE.INI");
    app.st.FileSave = 1;
    QDir().mkpath(app.st.TempDir);
    // As the program makes it: only its owner may write there.
    QFile::setPermissions(app.st.TempDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  // Lists the archive as the Open command would.
  void list(const QString& archive) {
    app.st.ArchivePath = archive;
    app.st.EntryNames.assign(1, QString());
    view.items.clear();
    for (const auto& e : archiver.archives[archive]) {
      app.st.EntryNames.push_back(e.first);
      view.items << e.first;
    }
    app.st.EntryCount = static_cast<int>(archiver.archives[archive].size());
  }
};
