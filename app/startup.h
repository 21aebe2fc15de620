// The program's entry routine: single instance, environment, main window.
#pragma once

int KobuneMain(int argc, char** argv);
