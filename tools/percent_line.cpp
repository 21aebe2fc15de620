#include "percent_line.h"

#include <chrono>

#include "stdio_archive.h"

namespace tools {

bool wantsPercentLine(const std::vector<std::string>& args) {
  const size_t archive = archiveIndex(args);
  bool quiet = false;
  char command = 0;
  for (size_t i = 0; i < archive && i < args.size(); ++i) {
    if (args[i] == "-q") quiet = true;
    if (!command && args[i].size() == 1) command = args[i][0];
  }
  return !quiet && (command == 't' || command == 'x' || command == 'e' || command == 'T' || command == 'X' ||
                    command == 'E');
}

PercentLine::PercentLine(ConsoleOutput& out, bool show) : out_(out) {
  if (!show || !out.onTerminal()) return;
  scope_.emplace(&meter_);
  // Drawn at once, then a few times a second until the command ends.
  thread_ = std::thread([this] {
    std::unique_lock<std::mutex> g(lock_);
    do {
      g.unlock();
      draw();
      g.lock();
    } while (!wake_.wait_for(g, std::chrono::milliseconds(200), [this] { return stop_; }));
  });
}

PercentLine::~PercentLine() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> g(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  out_.meterEnded();
}

void PercentLine::draw() {
  const uint64_t total = meter_.total(), done = meter_.done();
  const unsigned percent = total == 0 ? 0 : static_cast<unsigned>(std::min<uint64_t>(100, done * 100 / total));
  std::string name = meter_.entry();
  // The name's end shows what it is; at most some 60 columns of it.
  if (name.size() > 60) {
    size_t from = name.size() - 57;
    while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
    name = "..." + name.substr(from);
  }
  out_.meterLine(std::to_string(percent) + "% " + name);
}

}  // namespace tools
