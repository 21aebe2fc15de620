// frmProgress: the progress window of a long archive command: the entry at
// work, the bytes done of the total, a bar, and 中止.
#pragma once

#include <QDialog>

#include "core/progress_view.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The bytes as the window shows them: "12.3 MB / 1.0 GB", or the bytes
// alone while the total is not known.
QString ProgressBytesText(std::uint64_t done, std::uint64_t total);

class frmProgress : public QDialog, public ProgressView {
  Q_OBJECT

 public:
  explicit frmProgress(QWidget* parent = nullptr);

  void ShowProgress(const QString& title) override;
  void SetProgress(const QString& entry, std::uint64_t done, std::uint64_t total) override;
  void HideProgress() override;
  bool StopRequested() const override { return stopRequested_; }

  QLabel* lblEntry = nullptr;
  QLabel* lblBytes = nullptr;
  QProgressBar* barProgress = nullptr;
  QPushButton* cmdStop = nullptr;

 protected:
  // The close box and Esc stop the command as 中止 does; the window goes
  // when the command has ended.
  void reject() override;

 private:
  void requestStop();
  bool stopRequested_ = false;
};
