#include "compress/compress_file.h"

#include "app/app.h"

void CompressFile(App&) {}
void DeleteSourceFile(App&, const QString&) {}
