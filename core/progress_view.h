// The progress window of a long archive command, as the routines see it:
// shown once the command has run half a second, with the entry at work,
// the bytes done of the total and a bar, and a button that stops it.
#pragma once

#include <QString>
#include <cstdint>

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  // Shows the window with its title; the stop request is cleared.
  virtual void ShowProgress(const QString& title) = 0;
  // total 0: not known; the bar then only moves.
  virtual void SetProgress(const QString& entry, std::uint64_t done, std::uint64_t total) = 0;
  virtual void HideProgress() = 0;
  // True once the user asked to stop (中止, or the window's close box).
  virtual bool StopRequested() const = 0;
};
