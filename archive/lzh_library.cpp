#include "archive/lzh_library.h"

#include <lzh/unlha.h>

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
