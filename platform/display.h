// Choice of the window system connection.
#pragma once

// Window positions, the minimized state and raising the window of another
// start are what the program relies on, and Wayland grants none of them to
// applications. So X11 (directly or through XWayland) is preferred whenever
// it is there, with Wayland as the fall-back. A platform that the user chose
// (QT_QPA_PLATFORM or -platform) is left alone. Call before QApplication.
void PreferX11Display();

// True when windows can be placed and asked for their position.
bool DisplayKnowsPositions();
