// Running an archive command off the window's event loop: on a worker
// thread, while the window keeps repainting, with the progress window
// after half a second and its 中止 stopping the command.
#pragma once

#include <QString>
#include <cstdint>

struct App;

// How long a command runs before the progress window shows.
inline constexpr int kProgressDelayMs = 500;

// The progress window's title for a command line ("e ...": 展開).
QString ProgressTitle(const QString& commandLine);

// Runs the line through the library as Unlha does, into output (size
// bytes), and gives the library's result. Where the library may be called
// from any thread, the call runs on a worker thread while the events go
// on (the window's commands blocked, CommandRunning set), and the progress
// window shows after kProgressDelayMs until the command ends.
int RunWatchedCommand(App& app, const QString& commandLine, char* output, std::uint32_t size);
