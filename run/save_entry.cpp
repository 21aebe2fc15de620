#include "run/save_entry.h"

#include "app/app.h"

void SaveEntry(App&) {}
int FreshenEntry(App&) { return -1; }
