// Writing a changed entry back into its archive.
#pragma once

struct App;

void SaveEntry(App& app);
int FreshenEntry(App& app);
