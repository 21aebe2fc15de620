// The Quit command.
#pragma once

struct App;

// Offers to write a changed extracted file back (when FileSave is 1;
// returning, with nothing else done, when that question is closed without
// an answer),
// stores the main window's position (saying so in a box when the settings
// file cannot be written) and ends the process at once, running no
// window's close handler.
void QuitProgram(App& app);

// Stores the main window's position under MainForm: Top, then Left. False
// when the settings file could not be written.
bool StoreMainPosition(App& app);
