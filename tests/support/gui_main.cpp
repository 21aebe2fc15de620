// Test main for widget tests: a QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Without a runtime folder (no desktop session, env -i) Qt would make
  // /tmp/runtime-USER and leave it there: a folder of the test's own
  // instead, removed at the end.
  std::unique_ptr<testing_support::TempDir> runtime;
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    runtime = std::make_unique<testing_support::TempDir>();
    setenv("XDG_RUNTIME_DIR", runtime->path().c_str(), 1);
  }
  int rc;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    rc = RUN_ALL_TESTS();
  }
  return rc;
}
