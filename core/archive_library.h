// The archiver interface as the program reaches it: a mirror of the Unlha
// functions, implemented by the in-process lzh library and by fakes in tests.
// Results are the library's 32-bit values; callers read them as the routines
// say (signed 16-bit where noted).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

// What the listing keeps of an entry besides its name, for its tooltip.
// (The small members sit together: a listing keeps one per entry.)
struct ArchiveEntryInfo {
  std::uint64_t originalSize = 0;
  std::uint64_t packedSize = 0;
  std::int64_t mtime = 0;  // seconds since 1970-01-01 UTC
  bool known = false;      // false when the library could not tell
  bool hasTime = true;     // false when the header stores no time
  char method[8] = {};     // "-lh5-", NUL-ended
};

// How far a command has come, read by the window's thread while the
// command runs on another, and the way to stop it.
class CommandMeter {
 public:
  virtual ~CommandMeter() = default;
  virtual std::uint64_t Done() const = 0;
  virtual std::uint64_t Total() const = 0;  // 0 while not known
  virtual QString Entry() const = 0;        // the entry at work, or empty
  // The command ends at its next block with the interrupted result: a
  // rewrite leaves the archive as it was, an extraction keeps the files
  // it finished.
  virtual void Stop() = 0;
};

class ArchiveLibrary {
 public:
  virtual ~ArchiveLibrary() = default;
  virtual int Unlha(void* owner, const QByteArray& commandLine, char* output, std::uint32_t size) = 0;
  virtual int GetFileCount(const QByteArray& archivePath) = 0;
  virtual std::uint32_t OpenArchive(void* owner, const QByteArray& archivePath, std::uint32_t mode) = 0;
  virtual int FindFirst(std::uint32_t handle, const QByteArray& wildName) = 0;
  virtual int FindNext(std::uint32_t handle) = 0;
  virtual int GetFileName(std::uint32_t handle, char* buffer, int size) = 0;
  virtual int CloseArchive(std::uint32_t handle) = 0;
  // The current entry's sizes, time and method; 0 on success. A library
  // that cannot tell leaves the entries without details.
  virtual int GetEntryInfo(std::uint32_t handle, ArchiveEntryInfo& info) {
    (void)handle;
    (void)info;
    return -1;
  }
  // True when the calls may run on another thread than the window's, and
  // two listings' calls at once: the listing then counts and opens on a
  // worker thread while the window keeps answering.
  virtual bool CallableFromAnyThread() const { return false; }
  // A meter for one UnlhaMetered call; null when the library has none.
  virtual std::unique_ptr<CommandMeter> NewMeter() { return nullptr; }
  // Unlha, reporting to meter (which may be null) as it goes.
  virtual int UnlhaMetered(void* owner, const QByteArray& commandLine, char* output, std::uint32_t size,
                           CommandMeter* meter) {
    (void)meter;
    return Unlha(owner, commandLine, output, size);
  }
};

// What FindFirst and FindNext give when no (further) entry matches; any
// other failure at the end means the listing is not complete.
inline constexpr int kLibraryNoMoreEntries = -19;
// The result for a handle that is not open: what a failed open amounts to.
inline constexpr int kLibraryBadHandle = -17;

// The low 16 bits of a library result as a signed number.
inline int ReadSigned16(int result) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(result & 0xFFFF));
}
