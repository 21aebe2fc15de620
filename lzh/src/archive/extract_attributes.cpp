// What an extracted file or folder gets of its stored owner and mode, and
// the attributes an OS/2 archive keeps of a folder as a file of its name.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/extract.h"
#include "archive/extract_files.h"
#include "format/path_rules.h"

namespace lzh {

using namespace extract_detail;

namespace {

// The id of a user or group name on this system, through the reentrant
// lookups (files are named on worker threads meanwhile).
template <class Record, class Id, class Lookup>
bool lookUp(const std::string& name, Id* id, Lookup lookup, Id Record::* field) {
  Record record;
  Record* found = nullptr;
  std::vector<char> buf(1024);
  for (;;) {
    const int rc = lookup(name.c_str(), &record, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || !found) return false;
    *id = record.*field;
    return true;
  }
}

}  // namespace

// A name stored beside the id wins when it exists here, as tar has it:
// the same user keeps the files across systems whose ids differ.
Extractor::Owner Extractor::ownerOf(const Entry& e) {
  Owner o;
  if (!restore_.owners) return o;
  if (e.uid) o.uid = *e.uid;
  if (e.gid) o.gid = *e.gid;
  if (!e.userName.empty()) {
    auto [it, fresh] = users_.try_emplace(e.userName, static_cast<uid_t>(-1));
    if (fresh) lookUp<passwd, uid_t>(e.userName, &it->second, ::getpwnam_r, &passwd::pw_uid);
    if (it->second != static_cast<uid_t>(-1)) o.uid = it->second;
  }
  if (!e.groupName.empty()) {
    auto [it, fresh] = groups_.try_emplace(e.groupName, static_cast<gid_t>(-1));
    if (fresh) lookUp<group, gid_t>(e.groupName, &it->second, ::getgrnam_r, &group::gr_gid);
    if (it->second != static_cast<gid_t>(-1)) o.gid = it->second;
  }
  return o;
}

uint16_t Extractor::permissionsOf(const Entry& e) const {
  if (!e.unixMode) {
    // No mode stored: what the user lets new files be.
    uint16_t perm = static_cast<uint16_t>(0666 & ~umask_);
    if (e.dosAttributes & 0x01) perm &= static_cast<uint16_t>(~0222);  // read-only
    return perm;
  }
  uint16_t perm = static_cast<uint16_t>(*e.unixMode & (restore_.specialBits ? 07777 : kPermMask));
  if (!restore_.exactModes) perm &= static_cast<uint16_t>(~umask_);
  return perm;
}

Status Extractor::applyFolder(const PendingDir& d, int dir) const {
  Entry probe;
  probe.name = joinParts(d.parts, d.parts.size());
  if (d.owner.any() && ::fchown(dir, d.owner.uid, d.owner.gid) != 0 && !ownersUnsupported(errno))
    return fail(ErrorCode::Io, probe, std::string("cannot set the folder's owner: ") + std::strerror(errno));
  if (d.haveMode) {
    probe.unixMode = d.mode;
    uint16_t mode = permissionsOf(probe);
    if (d.existed) {
      // Never looser than it was nor than the entry asks; its own special
      // bits stay unless the entry may set them.
      struct stat st;
      if (::fstat(dir, &st) != 0)
        return fail(ErrorCode::Io, probe, std::string("cannot read the folder's mode: ") + std::strerror(errno));
      const uint16_t was = static_cast<uint16_t>(st.st_mode & 07777);
      mode = static_cast<uint16_t>(was & (mode | (restore_.specialBits ? 0 : 07000)));
    }
    if (::fchmod(dir, mode) != 0)
      return fail(ErrorCode::Io, probe, std::string("cannot set folder permissions: ") + std::strerror(errno));
  }
  struct timespec times[2] = {stamp(d.mtime, d.nanos), stamp(d.mtime, d.nanos)};
  if (d.mtime != 0 && ::futimens(dir, times) != 0) return fail(ErrorCode::Io, probe, std::strerror(errno));
  return {};
}

// LH for OS/2 stores a folder's extended attributes as a file entry of the
// folder's name, ahead of the folder's files. Only a file this extraction
// made from such an entry, still as made, is moved, never one that was
// there; the name it gets says what it holds.
bool Extractor::moveAttributesAside(int dirfd, const std::string& path, const std::string& leaf) {
  auto it = os2Files_.find(path);
  if (it == os2Files_.end()) return false;
  struct stat st;
  if (::fstatat(dirfd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) != it->second.size ||
      (it->second.mtime != -1 && st.st_mtime != it->second.mtime))
    return false;
  const std::string aside = leaf + ".os2-ea";
  if (::renameat2(dirfd, leaf.c_str(), dirfd, aside.c_str(), RENAME_NOREPLACE) != 0) return false;
  os2Files_.erase(it);
  made_.erase(path);
  if (note_)
    note_("note: " + printableName(path) + " holds the OS/2 extended attributes of the folder " +
          printableName(path) + "; kept as " + printableName(path + ".os2-ea") + "\n");
  return true;
}

}  // namespace lzh
