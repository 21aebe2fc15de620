#include "platform/process.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <vector>

#include "platform/command_line.h"

extern char** environ;

namespace {

class SpawnedProcess : public StartedProcess {
 public:
  explicit SpawnedProcess(pid_t pid) : pid_(pid) {}
  // A program still running when the record goes is left running: it may
  // be the user's editor.
  ~SpawnedProcess() override = default;

  bool HasEnded() override {
    if (ended_) return true;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // Reaped now, or no longer our child (reaped elsewhere): ended either way.
    if (r == pid_ || r < 0) ended_ = true;
    return ended_;
  }

 private:
  pid_t pid_;
  bool ended_ = false;
};

}  // namespace

std::shared_ptr<StartedProcess> PosixProcessStarter::Start(const QString& commandLine) {
  const QStringList parts = SplitCommandLine(commandLine);
  if (parts.isEmpty() || parts.front().isEmpty()) return nullptr;

  std::vector<QByteArray> encoded;
  encoded.reserve(parts.size());
  for (const QString& p : parts) encoded.push_back(QFile::encodeName(p));
  std::vector<char*> argv;
  for (QByteArray& a : encoded) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child starts with every signal at its default and none blocked,
  // whatever this process has set up for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const bool searchPath = !parts.front().contains(QLatin1Char('/'));
  const int rc = searchPath ? ::posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ)
                            : ::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return nullptr;
  return std::make_shared<SpawnedProcess>(pid);
}

qint64 PosixProcessStarter::WaitForEnd(StartedProcess& process, int minimumMs) {
  // A child's end raises no event of its own here, so the loop looks
  // every few milliseconds while it serves the window's events.
  QElapsedTimer clock;
  clock.start();
  qint64 ran = process.HasEnded() ? 0 : -1;
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(20);
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (ran < 0 && process.HasEnded()) ran = clock.elapsed();
    if (ran >= 0 && clock.elapsed() >= minimumMs) loop.quit();
  });
  tick.start();
  loop.exec();
  return ran;
}
