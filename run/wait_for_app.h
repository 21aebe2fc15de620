// Waiting for the program started for an entry.
#pragma once

struct App;

// Minimizes the main window unless it is minimized already, waits until
// the program in ProcInfo has ended (at least a second), restores what it
// minimized and sets Save by the change test; then watches the file.
void WaitForApp(App& app);
