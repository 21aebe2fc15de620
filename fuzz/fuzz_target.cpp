#include "fuzz/fuzz_target.h"

namespace kobune_fuzz {

std::vector<Target>& registry() {
  static std::vector<Target> targets;
  return targets;
}

}  // namespace kobune_fuzz
