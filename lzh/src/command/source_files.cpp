#include "command/source_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/path_rules.h"

namespace lzh {
namespace {

std::string joinName(const std::string& folder, std::string_view name) {
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  if (!folder.empty()) (out += folder) += '/';
  out += name;
  return out;
}

// Calls fn with each name that is name itself or a folder above it, the
// empty name (the top) included, until fn returns true.
template <class Fn>
bool anyLevel(std::string_view name, Fn fn) {
  if (fn(std::string_view())) return true;
  for (size_t at = name.find('/'); at != std::string_view::npos; at = name.find('/', at + 1))
    if (fn(name.substr(0, at))) return true;
  return !name.empty() && fn(name);
}

}  // namespace

Result<SourceWalk> SourceWalk::start(const CommandOptions& o, const FileIdentity& archive, CommandOutput& out) {
  SourceWalk w(o, archive, out);
  // Every argument is there before the first file is read: a mistyped name
  // stops the command before it writes anything.
  for (const std::string& arg : o.names) {
    std::string path = (arg[0] == '/' || o.baseDir.empty()) ? arg : o.baseDir + arg;
    struct stat st;
    // A link named is stored as a link, as one met in a folder, unless
    // links are followed (then one that leads nowhere is still a link).
    if (::lstat(path.c_str(), &st) != 0) {
      Error e = makeError(errno == ENOENT ? ErrorCode::SourceMissing : ErrorCode::Io,
                          errno == ENOENT ? std::string() : std::strerror(errno));
      e.entry = printableName(path);
      return e;
    }
    struct stat target;
    if (S_ISLNK(st.st_mode) && o.followLinks && ::stat(path.c_str(), &target) == 0) st = target;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
      Error e = makeError(ErrorCode::Io, "not a regular file or a folder");
      e.entry = printableName(path);
      return e;
    }
    std::string stored = storedNameForArgument(arg, o.keepPaths);
    // The same file or folder named twice under one name gives nothing
    // new the second time.
    const bool again =
        w.argNames_.count(stored) > 0 && std::any_of(w.args_.begin(), w.args_.end(), [&](const Argument& a) {
          return a.stored == stored && a.st.st_dev == st.st_dev && a.st.st_ino == st.st_ino;
        });
    if (again) continue;
    w.args_.push_back(Argument{stored, std::move(path), st});
    ++w.argNames_[stored];
  }
  for (const Argument& a : w.args_) {
    w.overlap_ = w.overlap_ || anyLevel(a.stored, [&](std::string_view level) {
                   auto it = w.argNames_.find(std::string(level));
                   return it != w.argNames_.end() && it->second > (level == a.stored ? 1u : 0u);
                 });
  }
  return w;
}

bool SourceWalk::mayGive(std::string_view name) const {
  return anyLevel(name, [&](std::string_view level) { return argNames_.count(std::string(level)) > 0; });
}

// Whether another argument than the one being walked could give name too.
bool SourceWalk::contested(const std::string& name) const {
  const std::string& own = args_[current_].stored;
  return anyLevel(name, [&](std::string_view level) {
    auto it = argNames_.find(std::string(level));
    return it != argNames_.end() && it->second > (level == own ? 1u : 0u);
  });
}

Status SourceWalk::next(SourceFile* f, bool* end) {
  *end = false;
  for (;;) {
    bool given = false;
    if (!folders_.empty()) {
      Folder& d = folders_.back();
      if (d.at == d.starts.size()) {
        folders_.pop_back();
        continue;
      }
      const char* name = d.names.data() + d.starts[d.at++];
      std::string child = d.prefix + name;
      struct stat lst, st;
      if (::lstat(child.c_str(), &lst) != 0) {
        // Gone since the folder was listed, or out of reach: the rest of
        // the tree is still stored.
        skip(child, errno == ENOENT ? std::string("vanished during the walk") : std::strerror(errno));
        continue;
      }
      st = lst;
      if (S_ISLNK(lst.st_mode) && o_->followLinks && ::stat(child.c_str(), &st) != 0) st = lst;
      if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
        out_->message("skipped " + printableName(child) + " (not a regular file)\n");
        continue;
      }
      // Followed links can lead back up the tree: a folder being walked is
      // not entered again.
      if (S_ISDIR(st.st_mode) && o_->recurse && walking(st)) {
        out_->message("skipped " + printableName(child) + " (a link to a folder it lies in)\n");
        continue;
      }
      // The folder's entry is popped only once it is done, so d may move
      // when give() enters a folder: copy what is needed first.
      const std::string stored = joinName(d.stored, name);
      if (Status s = give(stored, child, st, false, f, &given); !s) return s;
    } else {
      if (nextArg_ == args_.size()) {
        *end = true;
        return {};
      }
      current_ = nextArg_++;
      const Argument& a = args_[current_];
      if (Status s = give(a.stored, a.path, a.st, true, f, &given); !s) return s;
    }
    if (given) return {};
  }
}

Status SourceWalk::give(const std::string& stored, const std::string& path, const struct stat& st,
                        bool explicitArg, SourceFile* f, bool* given) {
  FileIdentity id = identityOf(st);
  if (id.exists && archive_.exists && id.device == archive_.device && id.inode == archive_.inode) {
    if (explicitArg) out_->message("skipped " + printableName(path) + " (the archive itself)\n");
    return {};
  }
  if (leftOut_.exists && id.device == leftOut_.device && id.inode == leftOut_.inode) return {};
  const bool dir = S_ISDIR(st.st_mode);
  // A file of a tree this user cannot read is named and left out here,
  // before its turn: the rest of the tree is stored all the same. One
  // named on the command line fails the command when it is read.
  if (!explicitArg && S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
    skip(path, std::string("it cannot be read: ") + std::strerror(errno));
    return {};
  }
  if (!stored.empty()) {
    if (overlap_ && contested(stored)) {
      auto [it, fresh] = seen_.try_emplace(stored, Seen{id.device, id.inode, path});
      if (!fresh) {
        if (it->second.device == id.device && it->second.inode == id.inode) return {};
        Error e = makeError(ErrorCode::InvalidArgument, printableName(it->second.path) + " and " +
                                                            printableName(path) + " would both be stored as it");
        e.entry = printableName(stored);
        return e;
      }
    }
    *f = SourceFile{stored, path, id, {}, {}, dir, S_ISLNK(st.st_mode)};
    *given = true;
  }
  if (dir && o_->recurse) enter(stored, path, st);
  return {};
}

void SourceWalk::skip(const std::string& path, const std::string& why) {
  ++skipped_;
  out_->error(printableName(path) + ": skipped, " + why);
}

bool SourceWalk::walking(const struct stat& st) const {
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const Folder& f) { return f.device == st.st_dev && f.inode == st.st_ino; });
}

void SourceWalk::enter(const std::string& stored, const std::string& path, const struct stat& st) {
  Folder folder;
  folder.stored = stored;
  folder.prefix = path.back() == '/' ? path : path + "/";
  folder.device = st.st_dev;
  folder.inode = st.st_ino;
  DIR* d = ::opendir(path.c_str());
  if (!d) {
    // The folder's own entry is stored; what it holds cannot be.
    skip(folder.prefix, std::string("its contents cannot be read: ") + std::strerror(errno));
    return;
  }
  for (;;) {
    errno = 0;
    dirent* ent = ::readdir(d);
    if (!ent) break;
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    folder.starts.push_back(static_cast<uint32_t>(folder.names.size()));
    folder.names.append(ent->d_name, std::strlen(ent->d_name) + 1);
  }
  const int err = errno;
  ::closedir(d);
  // What was listed before the failure is stored.
  if (err != 0) skip(folder.prefix, std::string("its contents cannot all be read: ") + std::strerror(err));
  const char* base = folder.names.data();
  std::sort(folder.starts.begin(), folder.starts.end(),
            [base](uint32_t a, uint32_t b) { return std::strcmp(base + a, base + b) < 0; });
  folders_.push_back(std::move(folder));
}

std::string storedNameForArgument(std::string_view arg, bool keepPath) {
  std::vector<std::string_view> parts;
  bool climbs = false, climbsInside = false;
  size_t i = 0;
  while (i <= arg.size()) {
    size_t j = arg.find('/', i);
    if (j == std::string_view::npos) j = arg.size();
    std::string_view part = arg.substr(i, j - i);
    if (part == "..") {
      climbs = true;
      climbsInside = climbsInside || !parts.empty();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  if (parts.empty()) return {};
  const bool leading = climbs || (!arg.empty() && arg[0] == '/');
  if (leading && (!keepPath || climbsInside)) return std::string(parts.back());
  std::string name;
  for (std::string_view p : parts) {
    if (!name.empty()) name += '/';
    name += p;
  }
  return name;
}

}  // namespace lzh
