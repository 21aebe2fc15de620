#include "run/run_entry.h"

#include "app/app.h"

void RunEntry(App&, int) {}
int ExtractEntry(App&, int) { return -1; }
