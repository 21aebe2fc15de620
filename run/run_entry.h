// Running an entry: extract, start the associated program, wait.
#pragma once

struct App;

void RunEntry(App& app, int listIndex);
int ExtractEntry(App& app, int entryIndex);
