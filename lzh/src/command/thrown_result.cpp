#include "command/thrown_result.h"

#include <exception>
#include <new>

#include "lzh/result_codes.h"

namespace lzh {

int resultOfCaughtException(std::string* message) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    *message = "out of memory";
    return kResultOutOfMemory;
  } catch (const std::exception& e) {
    try {
      *message = std::string("internal error: ") + e.what();
    } catch (...) {  // no memory for the longer line
      *message = "internal error";
    }
  } catch (...) {
    *message = "internal error";
  }
  return kResultInternalError;
}

}  // namespace lzh
