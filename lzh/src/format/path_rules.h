// Stored names are untrusted text. These rules decide, component by
// component, whether a name may be created below a target folder, and how a
// name is shown without letting it drive a terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lzh/error.h"

namespace lzh {

// Splits a stored path ("/" separators, UTF-8) into the components to create.
// Drops empty and "." components; refuses (UnsafePath, with the reason in the
// detail) an empty result, an absolute path, a drive prefix ("C:"), ".." and
// other all-dot components, and control characters.
Result<std::vector<std::string>> safePathComponents(std::string_view name);

// The name with control characters (C0, DEL, C1) and invalid bytes shown as
// \xNN, for listings and messages.
std::string printableName(std::string_view name);

}  // namespace lzh
