// Opening the archive named on the command line.
#pragma once

struct App;

void OpenFromCommandLine(App& app);
