#include "lzh/unlha.h"

int Unlha(void*, const char*, char* output, std::uint32_t outputSize) {
  if (output && outputSize) output[0] = 0;
  return -1;
}
int UnlhaGetFileCount(const char*) { return -1; }
HARC UnlhaOpenArchive(void*, const char*, std::uint32_t) { return 0; }
int UnlhaFindFirst(HARC, const char*, void*) { return -1; }
int UnlhaFindNext(HARC, void*) { return -1; }
int UnlhaGetFileName(HARC, char*, int) { return -1; }
int UnlhaCloseArchive(HARC) { return -1; }
int UnlhaGetDate(HARC) { return -1; }
int UnlhaGetTime(HARC) { return -1; }
