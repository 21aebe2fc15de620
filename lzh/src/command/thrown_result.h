// The result of an exception that reaches the edge of the library (the
// interpreter, the Unlha interface), where nothing may pass on to the
// caller. Running out of memory is a failure of its own. Anything else
// thrown is a fault of the library rather than of the files it worked on,
// so it is reported as an internal error, never as an I/O error that would
// send the user looking at the disk.
#pragma once

#include <string>

namespace lzh {

// Call inside a catch block only; throws nothing itself. Returns
// kResultOutOfMemory or kResultInternalError; *message (empty before) gets
// the line for the caller ("out of memory", "internal error: WHAT").
int resultOfCaughtException(std::string* message);

}  // namespace lzh
