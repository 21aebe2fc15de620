// Opening a file below a folder without following a symbolic link out of
// it: for the files a command reads by the names an archive gives (`f`
// freshens every entry from BASE + its name), where a link left below BASE,
// by an extraction or anyone, would otherwise have the contents of a file
// outside stored in the archive.
#pragma once

#include <string>

namespace lzh {

// Opens base + rel (rel relative, base "" for the current folder) with
// flags. Links on the way are followed only while they stay beneath base:
// -1 with errno EXDEV when the path leads out of it. Where the system
// cannot resolve beneath a folder, every link on the way counts as leading
// out.
int openBeneath(const std::string& base, const std::string& rel, int flags);

// That road where the system cannot resolve beneath a folder: rel below
// dirfd, component by component, every link on the way refused (EXDEV).
int openWithoutLinks(int dirfd, const std::string& rel, int flags);

}  // namespace lzh
