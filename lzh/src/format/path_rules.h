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

// A name for a message line: one longer than limit bytes keeps its start
// and its end around "...", cut at character boundaries, so that a
// 65,000-byte name does not fill the screen. Listings show names whole.
std::string shortenedForMessage(std::string_view name, size_t limit = 240);

}  // namespace lzh
