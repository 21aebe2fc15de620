// The program's pictures, compiled into the program.
#pragma once

#include <QIcon>

// Registers the compiled resources; they live in a static library, whose
// registration the linker would otherwise drop. Safe to call again.
void InitProgramResources();

// The program's icon in the sizes a window system asks for.
QIcon ProgramIcon();
