// What the tests against the other LZH tools share: a scratch folder, its
// files, and the tools run through the shell (a test skips a tool that is not
// installed).
#pragma once

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace interop_test {

namespace fs = std::filesystem;
using testing_support::haveProgram;
using testing_support::readFile;
using testing_support::runPeer;
using testing_support::runShell;
using testing_support::shq;
using testing_support::TempDir;

}  // namespace interop_test
