// Symbolic links an extraction makes, each checked to resolve inside the
// base folder, now and after every later link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/extract.h"
#include "archive/extract_files.h"
#include "archive/temporary_files.h"
#include "format/path_rules.h"

namespace lzh {

using namespace extract_detail;

namespace {

// As many links as the kernel follows in one path lookup.
constexpr int kMaxLinkFollows = 40;

std::vector<std::string> splitTarget(const std::string& target) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = std::min(target.find('/', start), target.size());
    if (end > start) out.push_back(target.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Whether the target has a ".." after a name ("d/e/../x"). Where such a
// link leads depends on whether d/e is a link, which a later extraction
// into the same folder can change; a target that climbs only first
// ("../../x/y") climbs from the link's own folder, which stays a real
// folder, and then only descends.
bool climbsAfterName(const std::string& target) {
  bool named = false;
  for (const std::string& c : splitTarget(target)) {
    if (c == "..") {
      if (named) return true;
    } else if (c != ".") {
      named = true;
    }
  }
  return false;
}

}  // namespace

Extractor::Resolution Extractor::resolveLink(const std::vector<std::string>& parts, const std::string& target,
                                             const std::string& pendingPath,
                                             const std::string& pendingTarget) const {
  Resolution res;
  if (target.empty() || target.front() == '/') {
    res.why = "symbolic link leads outside the target folder: " + printableName(target);
    return res;
  }
  // The folders below the base reached so far: each is a real folder on
  // disk, or lies below one that does not exist yet.
  std::vector<std::string> at(parts.begin(), parts.end() - 1);
  std::vector<std::string> todo = splitTarget(target);
  std::reverse(todo.begin(), todo.end());  // next component at the back
  int follows = 0;
  while (!todo.empty()) {
    std::string c = std::move(todo.back());
    todo.pop_back();
    if (c == ".") continue;
    if (c == "..") {
      if (at.empty()) {
        res.why = "symbolic link leads outside the target folder: " + printableName(target);
        return res;
      }
      at.pop_back();
      continue;
    }
    at.push_back(std::move(c));
    const std::string path = joinParts(at, at.size());
    std::string text;
    bool isLink = false, isDir = false;
    if (path == pendingPath) {
      isLink = true;
      text = pendingTarget;
    } else {
      struct stat st;
      if (::fstatat(baseFd_, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        isDir = S_ISDIR(st.st_mode);
        if (S_ISLNK(st.st_mode)) {
          std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
          ssize_t n = ::readlinkat(baseFd_, path.c_str(), buf.data(), buf.size());
          if (n < 0 || static_cast<size_t>(n) >= buf.size()) {
            res.why = "cannot read the symbolic link " + printableName(path);
            return res;
          }
          isLink = true;
          text.assign(buf.data(), static_cast<size_t>(n));
        }
      }
    }
    // Something that is no real folder, with more of the road behind it:
    // what it becomes later decides where this link leads.
    if (!isDir && !todo.empty()) res.crossed.push_back(path);
    if (!isLink) continue;
    if (++follows > kMaxLinkFollows) {
      res.why = "symbolic links lead round in a loop: " + printableName(target);
      return res;
    }
    if (text.empty() || text.front() == '/') {
      res.why = "symbolic link leads outside the target folder through " + printableName(path);
      return res;
    }
    at.pop_back();
    std::vector<std::string> more = splitTarget(text);
    todo.insert(todo.end(), more.rbegin(), more.rend());
  }
  res.inside = true;
  return res;
}

void Extractor::forgetLinkAt(const std::string& path) {
  auto it = linkAt_.find(path);
  if (it == linkAt_.end()) return;
  links_[it->second].alive = false;
  linkAt_.erase(it);
}

Status Extractor::extractLink(const Entry& e, int dirfd, const std::vector<std::string>& parts) {
  forgetLastFolder();
  const std::string path = joinParts(parts, parts.size());
  // With every link's target climbing only first, and no further than its
  // folder's depth, no order of extractions (this one and any other into
  // the same folder) can make a link lead outside; each check below then
  // holds for good.
  if (climbsAfterName(e.linkTarget))
    return fail(ErrorCode::UnsafePath, e,
                "symbolic link target has \"..\" after a name, so where it leads could change: " +
                    printableName(e.linkTarget));
  Resolution r = resolveLink(parts, e.linkTarget, path, e.linkTarget);
  if (!r.inside) return fail(ErrorCode::UnsafePath, e, r.why);
  // Links made earlier whose road runs through this place now run through
  // the new link; each must still stay inside.
  std::vector<std::pair<size_t, Resolution>> rechecked;
  if (auto w = watchers_.find(path); w != watchers_.end()) {
    for (size_t i : w->second) {
      const MadeLink& old = links_[i];
      if (!old.alive || joinParts(old.parts, old.parts.size()) == path) continue;
      Resolution again = resolveLink(old.parts, old.target, path, e.linkTarget);
      if (!again.inside)
        return fail(ErrorCode::UnsafePath, e,
                    "symbolic link would let the link " +
                        printableName(joinParts(old.parts, old.parts.size())) +
                        " lead outside the target folder");
      rechecked.emplace_back(i, std::move(again));
    }
  }
  // Made at its name where that is free. Only a link that replaces
  // something goes through a temporary name, renamed over it: a link
  // cannot be locked, so a kill in that instant leaves one that no
  // clean-up may tell from a live one.
  struct timespec times[2] = {stamp(e.mtime, e.mtimeNanos), stamp(e.mtime, e.mtimeNanos)};
  const std::string& leaf = parts.back();
  std::string tmp;  // empty: made at leaf
  if (::symlinkat(e.linkTarget.c_str(), dirfd, leaf.c_str()) != 0) {
    if (errno != EEXIST)
      return fail(ErrorCode::Io, e, std::string("cannot create the link: ") + std::strerror(errno));
    int rc = -1;
    for (int attempt = 0; attempt < 100 && rc != 0; ++attempt) {
      tmp = temporaryName();
      rc = ::symlinkat(e.linkTarget.c_str(), dirfd, tmp.c_str());
      if (rc != 0 && errno != EEXIST) break;
    }
    if (rc != 0) return fail(ErrorCode::Io, e, std::string("cannot create the link: ") + std::strerror(errno));
  }
  const std::string& made = tmp.empty() ? leaf : tmp;
  if (e.hasTime) ::utimensat(dirfd, made.c_str(), times, AT_SYMLINK_NOFOLLOW);
  if (const Owner owner = ownerOf(e); owner.any() && ::fchownat(dirfd, made.c_str(), owner.uid, owner.gid, AT_SYMLINK_NOFOLLOW) != 0 &&
      !ownersUnsupported(errno)) {
    const int err = errno;
    ::unlinkat(dirfd, made.c_str(), 0);
    return fail(ErrorCode::Io, e, std::string("cannot set the link's owner: ") + std::strerror(err));
  }
  if (!tmp.empty() && ::renameat(dirfd, tmp.c_str(), dirfd, leaf.c_str()) != 0) {
    int err = errno;
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return fail(ErrorCode::Io, e, std::string("cannot create the link: ") + std::strerror(err));
  }
  forgetLinkAt(path);
  const size_t index = links_.size();
  links_.push_back({parts, e.linkTarget, true});
  linkAt_[path] = index;
  for (const std::string& c : r.crossed) watchers_[c].push_back(index);
  for (const auto& [i, again] : rechecked)
    for (const std::string& c : again.crossed) watchers_[c].push_back(i);
  return {};
}

}  // namespace lzh
