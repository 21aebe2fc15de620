// The archiver interface over the in-process lzh library.
#pragma once

#include "core/archive_library.h"

class LzhLibrary : public ArchiveLibrary {
 public:
  int Unlha(void* owner, const QByteArray& commandLine, char* output, std::uint32_t size) override;
  int GetFileCount(const QByteArray& archivePath) override;
  std::uint32_t OpenArchive(void* owner, const QByteArray& archivePath, std::uint32_t mode) override;
  int FindFirst(std::uint32_t handle, const QByteArray& wildName) override;
  int FindNext(std::uint32_t handle) override;
  int GetFileName(std::uint32_t handle, char* buffer, int size) override;
  int CloseArchive(std::uint32_t handle) override;
  int GetEntryInfo(std::uint32_t handle, ArchiveEntryInfo& info) override;
  // The library locks its table of open handles and keeps no other state.
  bool CallableFromAnyThread() const override { return true; }
  std::unique_ptr<CommandMeter> NewMeter() override;
  int UnlhaMetered(void* owner, const QByteArray& commandLine, char* output, std::uint32_t size,
                   CommandMeter* meter) override;
};
