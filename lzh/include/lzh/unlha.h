// The archiver interface the program calls in process. Texts are UTF-8.
// Results: 0 is success; failure codes are chosen so that their low 16 bits
// read negative as a signed 16-bit number (see lzh/README.md).
#pragma once

#include <cstdint>

using HARC = std::uint32_t;  // 0 is no archive

int Unlha(void* owner, const char* commandLine, char* output, std::uint32_t outputSize);
int UnlhaGetFileCount(const char* archivePath);
HARC UnlhaOpenArchive(void* owner, const char* archivePath, std::uint32_t mode);
int UnlhaFindFirst(HARC archive, const char* wildName, void* info);
int UnlhaFindNext(HARC archive, void* info);
int UnlhaGetFileName(HARC archive, char* buffer, int bufferSize);
int UnlhaCloseArchive(HARC archive);
int UnlhaGetDate(HARC archive);
int UnlhaGetTime(HARC archive);
