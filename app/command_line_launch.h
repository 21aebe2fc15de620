// Opening the archive named on the command line.
#pragma once

struct App;

// Lists ArchivePath (the window minimized). With exactly one entry, runs
// it: a file its program changed is written back and the process ends, as
// it does when the program ran a second or more and left the file as it
// was (a viewer); a program that ended at once leaving the file unchanged
// may have handed it to an instance still running, so the window shows and
// the edit is taken as after any run. Anything else shows the window for
// ordinary use.
void OpenFromCommandLine(App& app);
