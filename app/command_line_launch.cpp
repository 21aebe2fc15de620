#include "app/command_line_launch.h"

#include "app/app.h"

void OpenFromCommandLine(App&) {}
