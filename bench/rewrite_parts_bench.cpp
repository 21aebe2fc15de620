// Where the time of deleting one entry from a large archive goes, part by
// part, beside `cp` of that archive in the same run:
//
//   rewrite_parts_bench ARCHIVE ENTRY [RUNS]
//
// ARCHIVE is copied (never changed) into a temporary folder beside it
// ($TMPDIR when set); each run times, on a fresh copy:
//   - `cp` of the archive, and `cp` followed by an fsync of the copy;
//   - the walk of the old archive's headers into the rewrite's list of
//     entries (what RewriteSource::open does, without the check it starts);
//   - the check of the kept entries' data alone, on every allowed processor
//     and on one thread;
//   - the rewrite alone (copy of the kept runs, read-back check, fsync,
//     rename), its source's check stopped before it;
//   - all of it as `lzh d --check-kept` runs it: the walk with the check
//     beginning beside it, then the rewrite while the check goes on.
// Best and worst of RUNS (default 5) are printed. Run it under taskset to
// choose the processors.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/kept_data_check.h"
#include "archive/rewrite.h"
#include "lzh/archive_reader.h"

extern char** environ;

namespace {

double seconds(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void runOrDie(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int status = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
      ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", args[0].c_str());
    std::exit(1);
  }
}

void fsyncPath(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

lzh::RewriteSource openOrDie(const std::string& path) {
  auto src = lzh::RewriteSource::open(path, 10000, true);
  if (!src) {
    std::fprintf(stderr, "%s\n", src.error().message().c_str());
    std::exit(1);
  }
  return std::move(*src);
}

// The walk alone, as a rewrite that checks no kept data makes it.
lzh::RewriteSource walked(const std::string& path) {
  auto src = lzh::RewriteSource::open(path, 10000, false);
  if (!src) {
    std::fprintf(stderr, "%s\n", src.error().message().c_str());
    std::exit(1);
  }
  return std::move(*src);
}

lzh::RewritePlan deleting(const lzh::OldEntries& entries, const std::string& entry) {
  lzh::RewritePlan plan;
  bool found = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries.name(i) == entry)
      found = true;
    else
      plan.steps.push_back({lzh::PlanStep::Kind::Keep, i, 0});
  }
  if (!found) {
    std::fprintf(stderr, "no entry %s\n", entry.c_str());
    std::exit(1);
  }
  return plan;
}

void rewriteOrDie(const lzh::RewriteSource& src, const lzh::RewritePlan& plan) {
  lzh::Status s = lzh::executeRewrite(src, plan, lzh::MemberFormat{}, lzh::systemFileIo(), nullptr);
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().message().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE ENTRY [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string archive = argv[1];
  const std::string entry = argv[2];
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/parts.XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string work = tmpl;
  const std::string copy = work + "/copy.lzh";
  const std::string cpOut = work + "/cp.lzh";
  auto fresh = [&] {
    runOrDie({"cp", archive, copy});
    runOrDie({"sync"});
  };

  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> times;
  auto note = [&](const std::string& what, double s) {
    if (!times.count(what)) order.push_back(what);
    times[what].push_back(s);
  };
  size_t kept = 0;
  for (int r = 0; r < runs; ++r) {
    ::unlink(cpOut.c_str());
    runOrDie({"sync"});
    note("cp of the archive", seconds([&] { runOrDie({"cp", archive, cpOut}); }));
    ::unlink(cpOut.c_str());
    runOrDie({"sync"});
    note("cp + fsync of the copy", seconds([&] {
           runOrDie({"cp", archive, cpOut});
           fsyncPath(cpOut);
         }));
    ::unlink(cpOut.c_str());

    fresh();
    {
      std::optional<lzh::RewriteSource> walk;
      note("walk of the old archive", seconds([&] { walk.emplace(walked(copy)); }));
      const lzh::OldEntries* list = &walk->entries();
      const lzh::RewritePlan plan = deleting(*list, entry);
      kept = plan.steps.size();
      const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
      for (unsigned threads : {0u, 1u}) {
        note(threads ? "check of kept data, one thread" : "check of kept data, all processors", seconds([&] {
               lzh::KeptDataCheck check(*list, fd, copy, threads);
               check.walkEnded();
               check.keepOnly(plan);
               check.finish(plan);
             }));
      }
      ::close(fd);
    }
    {
      lzh::RewriteSource src = openOrDie(copy);
      src.keptCheck()->stop();
      src.keptCheck()->finish(lzh::RewritePlan{});
      const lzh::RewritePlan plan = deleting(src.entries(), entry);
      note("rewrite without the check", seconds([&] { rewriteOrDie(src, plan); }));
    }
    fresh();
    note("d --check-kept as the command runs it", seconds([&] {
           lzh::RewriteSource src = openOrDie(copy);
           const lzh::RewritePlan plan = deleting(src.entries(), entry);
           src.keptCheck()->keepOnly(plan);
           rewriteOrDie(src, plan);
           src.keptCheck()->finish(plan);
         }));
  }
  ::unlink(copy.c_str());
  ::rmdir(work.c_str());

  std::printf("%s: %zu entries kept, best and worst of %d\n", archive.c_str(), kept, runs);
  for (const std::string& what : order) {
    const auto& v = times[what];
    std::printf("  %-38s %7.3f s  (worst %7.3f s)\n", what.c_str(), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  }
  return 0;
}
