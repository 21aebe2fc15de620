// Starting the program associated with an entry, and waiting for it.
#pragma once

#include <QString>
#include <memory>

// A program started for an entry; AppState::ProcInfo holds the last one.
class StartedProcess {
 public:
  virtual ~StartedProcess() = default;
  // True once the program has ended; never blocks.
  virtual bool HasEnded() = 0;
};

class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Splits commandLine by SplitCommandLine (platform/command_line.h) and
  // starts its first part with the rest as arguments, directly, with the
  // program's environment, standard channels and current folder. Null when
  // the program could not be started.
  virtual std::shared_ptr<StartedProcess> Start(const QString& commandLine) = 0;
  // Returns after at least minimumMs and once the process has ended, with
  // how long the program ran (from the wait's start until its end was
  // seen, in ms). The event loop keeps turning meanwhile.
  virtual qint64 WaitForEnd(StartedProcess& process, int minimumMs) = 0;
};

// The real one: posix_spawn, no shell.
class PosixProcessStarter : public ProcessStarter {
 public:
  std::shared_ptr<StartedProcess> Start(const QString& commandLine) override;
  qint64 WaitForEnd(StartedProcess& process, int minimumMs) override;
};
