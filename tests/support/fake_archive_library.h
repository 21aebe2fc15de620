// A scripted archiver: archives by the path the program passes (quoted as
// it quotes it), each able to fail at any step of the listing.
#pragma once

#include <QByteArray>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/archive_library.h"

// A meter the fake's metered commands report to.
class FakeMeter : public CommandMeter {
 public:
  std::uint64_t Done() const override { return done; }
  std::uint64_t Total() const override { return total; }
  QString Entry() const override {
    std::lock_guard<std::mutex> g(lock);
    return entry;
  }
  void Stop() override { stopped = true; }
  void setEntry(const QString& e) {
    std::lock_guard<std::mutex> g(lock);
    entry = e;
  }
  std::atomic<std::uint64_t> done{0}, total{0};
  std::atomic<bool> stopped{false};
  mutable std::mutex lock;
  QString entry;
};

struct FakeArchive {
  std::vector<std::string> names;  // raw bytes, as the library writes them
  std::optional<int> count;        // the reported count; names.size() if unset
  bool openFails = false;
  int findFailsAt = 0;  // 1 for the first entry, 2 for the second, ...
  int nameFailsAt = 0;
  int closeResult = 0;
  int endResult = kLibraryNoMoreEntries;  // a step past the last name: the end, or a damage
  std::vector<ArchiveEntryInfo> infos;    // by entry; none past its end (GetEntryInfo fails)
};

class FakeArchiveLibrary : public ArchiveLibrary {
 public:
  std::map<QByteArray, FakeArchive> archives;
  std::vector<std::string> calls;  // "count P", "open P 8194", "first *.*", "next", "name 4096", "close"
  int openHandles = 0;
  std::function<void()> onFindNext;  // runs inside each FindNext

  // Unlha: the command lines received, the result and output to give.
  std::vector<QByteArray> commands;
  std::vector<void*> owners;
  int unlhaResult = 0;
  std::string unlhaOutput;
  std::function<void(const QByteArray&)> onCommand;  // runs inside Unlha

  // Metered commands: with anyThread they run on the caller's worker
  // thread; onMetered then plays the command (reporting to the meter,
  // honouring its Stop) and gives its result.
  bool anyThread = false;
  std::function<int(FakeMeter&)> onMetered;
  bool CallableFromAnyThread() const override { return anyThread; }
  std::unique_ptr<CommandMeter> NewMeter() override { return std::make_unique<FakeMeter>(); }
  int UnlhaMetered(void* owner, const QByteArray& commandLine, char* output, std::uint32_t size,
                   CommandMeter* meter) override {
    const int plain = Unlha(owner, commandLine, output, size);
    auto* fake = dynamic_cast<FakeMeter*>(meter);
    return onMetered && fake ? onMetered(*fake) : plain;
  }

  FakeArchive& add(const QByteArray& path, std::vector<std::string> names) {
    FakeArchive& a = archives[path] = FakeArchive();
    a.names = std::move(names);
    return a;
  }

  int Unlha(void* owner, const QByteArray& commandLine, char* output, std::uint32_t size) override {
    commands.push_back(commandLine);
    owners.push_back(owner);
    if (onCommand) onCommand(commandLine);
    std::strncpy(output, unlhaOutput.c_str(), size);
    return unlhaResult;
  }
  int GetFileCount(const QByteArray& path) override {
    calls.push_back("count " + path.toStdString());
    auto it = archives.find(path);
    if (it == archives.end()) return -2;
    return it->second.count.value_or(static_cast<int>(it->second.names.size()));
  }
  std::uint32_t OpenArchive(void*, const QByteArray& path, std::uint32_t mode) override {
    calls.push_back("open " + path.toStdString() + " " + std::to_string(mode));
    auto it = archives.find(path);
    if (it == archives.end() || it->second.openFails) return 0;
    handles_[nextHandle_] = Cursor{&it->second, 0};
    ++openHandles;
    return nextHandle_++;
  }
  int FindFirst(std::uint32_t handle, const QByteArray& wild) override {
    calls.push_back("first " + wild.toStdString());
    return step(handle, 1);
  }
  int FindNext(std::uint32_t handle) override {
    calls.push_back("next");
    if (onFindNext) onFindNext();
    return step(handle, handles_.at(handle).position + 1);
  }
  int GetFileName(std::uint32_t handle, char* buffer, int size) override {
    calls.push_back("name " + std::to_string(size));
    const Cursor& c = handles_.at(handle);
    if (c.position == 0 || c.position == c.archive->nameFailsAt) return -17;
    const std::string& name = c.archive->names.at(static_cast<size_t>(c.position - 1));
    if (name.size() >= static_cast<size_t>(size)) return -16;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return 0;
  }
  int GetEntryInfo(std::uint32_t handle, ArchiveEntryInfo& info) override {
    const Cursor& c = handles_.at(handle);
    if (c.position == 0 || static_cast<size_t>(c.position) > c.archive->infos.size()) return -17;
    info = c.archive->infos[static_cast<size_t>(c.position - 1)];
    return 0;
  }
  int CloseArchive(std::uint32_t handle) override {
    calls.push_back("close");
    const int result = handles_.at(handle).archive->closeResult;
    handles_.erase(handle);
    --openHandles;
    return result;
  }

 private:
  struct Cursor {
    FakeArchive* archive;
    int position;
  };
  int step(std::uint32_t handle, int position) {
    Cursor& c = handles_.at(handle);
    if (position == c.archive->findFailsAt) {
      c.position = 0;
      return -19;
    }
    if (position > static_cast<int>(c.archive->names.size())) {
      c.position = 0;
      return c.archive->endResult;
    }
    c.position = position;
    return 0;
  }
  std::map<std::uint32_t, Cursor> handles_;
  std::uint32_t nextHandle_ = 1;
};
