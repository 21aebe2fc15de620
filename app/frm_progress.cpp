#include "app/frm_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Per mille, so that the bar's int range holds any size.
constexpr int kBarRange = 1000;

QString sizeText(std::uint64_t bytes) {
  const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  return unit == 0 ? QString::number(bytes) + QStringLiteral(" B")
                   : QString::number(value, 'f', 1) + u' ' + QLatin1String(units[unit]);
}

}  // namespace

QString ProgressBytesText(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return sizeText(done);
  return sizeText(std::min(done, total)) + QStringLiteral(" / ") + sizeText(total);
}

frmProgress::frmProgress(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmProgress"));
  // Modal to the window: while a command runs the window takes no command,
  // but it keeps repainting.
  setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
  setMinimumWidth(360);
  auto* layout = new QVBoxLayout(this);
  lblEntry = new QLabel(this);
  lblEntry->setObjectName(QStringLiteral("lblEntry"));
  lblEntry->setTextFormat(Qt::PlainText);
  lblBytes = new QLabel(this);
  lblBytes->setObjectName(QStringLiteral("lblBytes"));
  barProgress = new QProgressBar(this);
  barProgress->setObjectName(QStringLiteral("barProgress"));
  barProgress->setRange(0, kBarRange);
  cmdStop = new QPushButton(QStringLiteral("中止"), this);
  cmdStop->setObjectName(QStringLiteral("cmdStop"));
  layout->addWidget(lblEntry);
  layout->addWidget(lblBytes);
  layout->addWidget(barProgress);
  layout->addWidget(cmdStop, 0, Qt::AlignRight);
  connect(cmdStop, &QPushButton::clicked, this, &frmProgress::requestStop);
}

void frmProgress::ShowProgress(const QString& title) {
  stopRequested_ = false;
  setWindowTitle(title);
  cmdStop->setEnabled(true);
  cmdStop->setText(QStringLiteral("中止"));
  lblEntry->clear();
  lblBytes->clear();
  barProgress->setRange(0, kBarRange);
  barProgress->setValue(0);
  show();
  raise();
}

void frmProgress::SetProgress(const QString& entry, std::uint64_t done, std::uint64_t total) {
  lblEntry->setText(entry);
  lblBytes->setText(ProgressBytesText(done, total));
  if (total == 0) {
    barProgress->setRange(0, 0);  // moving, with no end known
    return;
  }
  barProgress->setRange(0, kBarRange);
  barProgress->setValue(static_cast<int>(std::min<std::uint64_t>(done, total) * kBarRange / total));
}

void frmProgress::HideProgress() { hide(); }

void frmProgress::reject() { requestStop(); }

void frmProgress::requestStop() {
  stopRequested_ = true;
  cmdStop->setEnabled(false);
  cmdStop->setText(QStringLiteral("中止しています…"));
}
