#include "lzh/unlha.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command/thrown_result.h"
#include "format/dos_time.h"
#include "lzh/archive_reader.h"
#include "lzh/command.h"
#include "lzh/result_codes.h"

namespace {

using namespace lzh;

// Collects a command's messages for the caller's buffer.
class BufferOutput final : public CommandOutput {
 public:
  void message(std::string_view text) override { text_ += text; }
  void error(std::string_view text) override {
    text_ += text;
    text_ += '\n';
  }
  void data(const void* buf, size_t n) override { text_.append(static_cast<const char*>(buf), n); }
  // The program extracts into its work folder, which it empties first; a
  // file there is one it put there itself, and nobody could answer.
  OverwriteAnswer askOverwrite(std::string_view) override { return OverwriteAnswer::Yes; }

  // Copies as much as fits, never splitting a UTF-8 character.
  void copyTo(char* out, std::uint32_t size) const {
    if (!out || size == 0) return;
    size_t n = std::min<size_t>(text_.size(), size - 1);
    if (n < text_.size())
      while (n > 0 && (static_cast<unsigned char>(text_[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text_.data(), n);
    out[n] = 0;
  }

 private:
  std::string text_;
};

// The program quotes a path holding blanks.
std::string unquoted(const char* path) {
  std::string_view p = path ? path : "";
  if (p.size() >= 2 && p.front() == '"' && p.back() == '"') p = p.substr(1, p.size() - 2);
  return std::string(p);
}

struct Listed {
  std::string name;
  int64_t mtime;
  bool hasTime;
  uint64_t originalSize;
  uint64_t packedSize;
  std::array<char, 8> method;  // NUL-ended
};

// The entry's MS-DOS stamp; 0 where it has no time.
uint32_t dosStamp(const Listed& e) { return e.hasTime ? unixToDosTime(e.mtime) : 0; }

std::array<char, 8> methodOf(const Entry& e) {
  std::array<char, 8> m{};
  std::memcpy(m.data(), e.method.data(), std::min(e.method.size(), m.size() - 1));
  return m;
}

// An open handle: a walk through the archive one header at a time, so that
// the handle's memory and each FindNext's cost stay the same however many
// entries the archive holds. The reader keeps the file open: a rewrite
// renames a new file into place, so the walk goes on reading the archive
// as it was opened.
struct OpenArchive {
  OpenArchive() = default;
  OpenArchive(OpenArchive&& o) noexcept
      : path(std::move(o.path)), pinned(std::exchange(o.pinned, -1)), reader(std::move(o.reader)),
        started(o.started), ended(o.ended), pattern(std::move(o.pattern)), current(std::move(o.current)) {}
  OpenArchive& operator=(OpenArchive&&) = delete;
  ~OpenArchive() {
    if (pinned >= 0) ::close(pinned);
  }
  // Where a new walk opens the archive: the file as it was opened (through
  // the descriptor pinned, whatever was renamed onto its path since), or
  // its path where the system cannot name a descriptor.
  std::string walkPath() const {
    if (pinned < 0) return path;
    const std::string viaFd = "/proc/self/fd/" + std::to_string(pinned);
    return ::access(viaFd.c_str(), R_OK) == 0 ? viaFd : path;
  }
  std::string path;
  int pinned = -1;
  std::optional<ArchiveReader> reader;
  bool started = false;  // FindFirst has read from the walk
  bool ended = false;    // the walk has given its last entry
  std::string pattern;
  std::optional<Listed> current;
};

// The open handles: the only state kept between calls. Made once and never
// destroyed, so that a call still running on another thread as the process
// ends finds it.
struct HandleTable {
  std::mutex lock;
  std::map<HARC, OpenArchive> open;
  HARC next = 1;
};

HandleTable& handles() {
  static HandleTable* table = new HandleTable;
  return *table;
}

Listed listed(const Entry& e) { return Listed{e.name, e.mtime, e.hasTime, e.originalSize, e.packedSize, methodOf(e)}; }

bool matches(const std::string& pattern, const std::string& name) {
  return pattern.empty() || pattern == "*" || pattern == "*.*" || matchEntryName(pattern, name);
}

// Moves to the next matching file entry (from the start when first). At
// the end: kResultNoMoreEntries, or the result code of the damage that
// stopped the walk (the entries behind it are unknown); later calls give
// kResultNoMoreEntries.
int seek(HARC h, const char* pattern, bool first) {
  HandleTable& t = handles();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.open.find(h);
  if (it == t.open.end()) return kResultBadHandle;
  OpenArchive& a = it->second;
  if (first) {
    a.pattern = pattern ? pattern : "";
    if (a.started || !a.reader) {
      // A walk only goes forwards: a second FindFirst walks again.
      a.reader.reset();
      Result<ArchiveReader> r = ArchiveReader::openStream(a.walkPath());
      if (!r) {
        a.current.reset();
        a.ended = true;
        return resultFor(r.error().code);
      }
      a.reader.emplace(std::move(*r));
    }
    a.started = true;
    a.ended = false;
  } else if (!a.started || a.ended) {
    return kResultNoMoreEntries;
  }
  a.current.reset();
  while (const Entry* e = a.reader->next()) {
    if (e->isDirectory || !matches(a.pattern, e->name)) continue;
    a.current = listed(*e);
    return kResultOk;
  }
  a.ended = true;
  if (a.reader->walkError()) return resultFor(a.reader->walkError()->code);
  return kResultNoMoreEntries;
}

// Runs f on the current entry, or returns kResultBadHandle.
template <class F>
int withCurrent(HARC h, F f) {
  HandleTable& t = handles();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.open.find(h);
  if (it == t.open.end() || !it->second.current) return kResultBadHandle;
  return f(*it->second.current);
}

// The result of an exception stopped at the interface: memory running out,
// or an internal error.
int thrownResult() {
  std::string message;
  return resultOfCaughtException(&message);
}

}  // namespace

// The program calls in as into a C library: nothing may be thrown back.
int Unlha(void* owner, const char* commandLine, char* output, std::uint32_t outputSize) {
  return UnlhaMetered(owner, commandLine, output, outputSize, nullptr);
}

int UnlhaMetered(void*, const char* commandLine, char* output, std::uint32_t outputSize, WorkMeter* meter) try {
  const WorkMeterScope metered(meter);
  BufferOutput out;
  int rc = commandLine ? runCommandLine(commandLine, out) : kResultBadCommandLine;
  if (!commandLine) out.error("no command line given");
  out.copyTo(output, outputSize);
  return rc;
} catch (...) {
  std::string message;
  const int rc = resultOfCaughtException(&message);
  if (output && outputSize) {
    output[0] = 0;
    try {
      BufferOutput out;
      out.error(message);
      out.copyTo(output, outputSize);
    } catch (...) {  // no memory even for the line: the output stays empty
    }
  }
  return rc;
}

int UnlhaGetFileCount(const char* archivePath) try {
  // The entries before a damage count: they can be listed and extracted;
  // the enumeration reports the damage after them. Counted on a walk that
  // keeps nothing, so the count costs no memory per entry.
  Result<ArchiveReader> r = ArchiveReader::openStream(unquoted(archivePath));
  if (!r) return resultFor(r.error().code);
  int count = 0;
  while (const Entry* e = r->next())
    if (!e->isDirectory && count < std::numeric_limits<int>::max()) ++count;
  return count;
} catch (...) {
  return thrownResult();
}

HARC UnlhaOpenArchive(void*, const char* archivePath, std::uint32_t) try {
  OpenArchive a;
  a.path = unquoted(archivePath);
  Result<ArchiveReader> r = ArchiveReader::openStream(a.path);
  if (!r) return 0;
  a.reader.emplace(std::move(*r));
  // Read-only, never blocking: only the file the reader accepted is pinned.
  a.pinned = ::open(a.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  HandleTable& t = handles();
  std::lock_guard<std::mutex> g(t.lock);
  while (t.next == 0 || t.open.count(t.next)) ++t.next;
  HARC h = t.next++;
  t.open.emplace(h, std::move(a));
  return h;
} catch (...) {
  return 0;
}

int UnlhaFindFirst(HARC archive, const char* wildName, void*) try {
  return seek(archive, wildName, true);
} catch (...) {
  return thrownResult();
}

int UnlhaFindNext(HARC archive, void*) try {
  return seek(archive, nullptr, false);
} catch (...) {
  return thrownResult();
}

int UnlhaGetFileName(HARC archive, char* buffer, int bufferSize) {
  return withCurrent(archive, [&](const Listed& e) {
    if (!buffer || bufferSize <= 0) return static_cast<int>(kResultBufferTooSmall);
    if (e.name.size() >= static_cast<size_t>(bufferSize)) {
      buffer[0] = 0;
      return static_cast<int>(kResultBufferTooSmall);
    }
    std::memcpy(buffer, e.name.c_str(), e.name.size() + 1);
    return static_cast<int>(e.name.size());
  });
}

int UnlhaCloseArchive(HARC archive) {
  HandleTable& t = handles();
  std::lock_guard<std::mutex> g(t.lock);
  return t.open.erase(archive) ? kResultOk : kResultBadHandle;
}

int UnlhaGetEntryInfo(HARC archive, UnlhaEntryInfo* info) {
  if (!info) return kResultBadHandle;
  return withCurrent(archive, [info](const Listed& e) {
    info->originalSize = e.originalSize;
    info->packedSize = e.packedSize;
    info->mtime = e.mtime;
    info->hasTime = e.hasTime ? 1 : 0;
    std::memcpy(info->method, e.method.data(), sizeof info->method);
    return static_cast<int>(kResultOk);
  });
}

int UnlhaGetDate(HARC archive) {
  return withCurrent(archive, [](const Listed& e) { return static_cast<int>(dosStamp(e) >> 16); });
}

int UnlhaGetTime(HARC archive) {
  return withCurrent(archive, [](const Listed& e) { return static_cast<int>(dosStamp(e) & 0xFFFF); });
}
