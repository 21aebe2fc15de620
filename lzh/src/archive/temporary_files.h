// The library's named temporary files: one name shape for all of them (a
// rewrite's new archive, an extracted file on its way to replace one, a
// file where the file system has no unnamed files), each locked (flock)
// from the moment its name appears to its end, so that a clean-up tells a
// live one from what a killed process left.
#pragma once

#include <string>

namespace lzh {

// ".lzh-" + 16 lower-case hex digits + ".tmp", random.
std::string temporaryName();
bool isTemporaryName(const char* name);

// For a file just created under a temporary name in dirfd, through fd:
// takes its lock and checks that the name still leads to it. False when a
// clean-up took it for a leftover in the moment between creation and lock
// (it then removes it): the caller closes fd and takes another name. True
// also where the file system has no flock (no clean-up can remove it
// there either).
bool lockTemporary(int fd, int dirfd, const std::string& name);

// Removes what killed processes left in the folder: regular files of that
// name shape owned by this user and not locked. Links, folders and other
// names are left alone. Best effort: whatever cannot be checked is left.
void removeStaleTemporaries(int dirfd);
// The same in archivePath's folder.
void removeStaleTemporariesBeside(const std::string& archivePath);

}  // namespace lzh
