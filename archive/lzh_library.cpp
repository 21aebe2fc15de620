#include "archive/lzh_library.h"

#include <lzh/unlha.h>

#include <cstring>

namespace {

class LzhMeter final : public CommandMeter {
 public:
  std::uint64_t Done() const override { return meter.done(); }
  std::uint64_t Total() const override { return meter.total(); }
  QString Entry() const override { return QString::fromStdString(meter.entry()); }
  void Stop() override { meter.requestStop(); }
  lzh::WorkMeter meter;
};

}  // namespace

std::unique_ptr<CommandMeter> LzhLibrary::NewMeter() { return std::make_unique<LzhMeter>(); }

int LzhLibrary::UnlhaMetered(void* owner, const QByteArray& commandLine, char* output, std::uint32_t size,
                             CommandMeter* meter) {
  auto* ours = dynamic_cast<LzhMeter*>(meter);
  return ::UnlhaMetered(owner, commandLine.constData(), output, size, ours ? &ours->meter : nullptr);
}

int LzhLibrary::Unlha(void* owner, const QByteArray& commandLine, char* output, std::uint32_t size) {
  return ::Unlha(owner, commandLine.constData(), output, size);
}

int LzhLibrary::GetFileCount(const QByteArray& archivePath) {
  return ::UnlhaGetFileCount(archivePath.constData());
}

std::uint32_t LzhLibrary::OpenArchive(void* owner, const QByteArray& archivePath, std::uint32_t mode) {
  return ::UnlhaOpenArchive(owner, archivePath.constData(), mode);
}

int LzhLibrary::FindFirst(std::uint32_t handle, const QByteArray& wildName) {
  return ::UnlhaFindFirst(handle, wildName.constData(), nullptr);
}

int LzhLibrary::FindNext(std::uint32_t handle) { return ::UnlhaFindNext(handle, nullptr); }

int LzhLibrary::GetFileName(std::uint32_t handle, char* buffer, int size) {
  return ::UnlhaGetFileName(handle, buffer, size);
}

int LzhLibrary::CloseArchive(std::uint32_t handle) { return ::UnlhaCloseArchive(handle); }

int LzhLibrary::GetEntryInfo(std::uint32_t handle, ArchiveEntryInfo& info) {
  UnlhaEntryInfo facts{};
  const int r = ::UnlhaGetEntryInfo(handle, &facts);
  if (r != 0) return r;
  info.known = true;
  info.originalSize = facts.originalSize;
  info.packedSize = facts.packedSize;
  info.mtime = facts.mtime;
  info.hasTime = facts.hasTime != 0;
  static_assert(sizeof info.method == sizeof facts.method);
  std::memcpy(info.method, facts.method, sizeof info.method);
  info.method[sizeof info.method - 1] = 0;
  return 0;
}
