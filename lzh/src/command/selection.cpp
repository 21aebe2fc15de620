// What the reading and the writing commands share: how a name given on the
// command line selects entries, and how a failure is reported.
#include <string>
#include <vector>

#include "archive/rewrite.h"
#include "command/commands.h"
#include "format/path_rules.h"
#include "lzh/archive_reader.h"

namespace lzh {

int report(CommandOutput& out, const Error& e) {
  out.error(e.message());
  return resultFor(e.code);
}

std::vector<size_t> selectEntries(const OldEntries& entries, const std::string& name) {
  const bool wildcard = name.find_first_of("*?") != std::string::npos;
  std::vector<size_t> exact, matched;
  std::string each;  // one buffer for the names a pattern is matched against
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries.name(i) == name) {
      exact.push_back(i);
    } else if (wildcard) {
      each.assign(entries.name(i));
      if (matchEntryName(name, each)) matched.push_back(i);
    }
  }
  return exact.empty() ? matched : exact;
}

Error noSuchEntry(const std::string& archive, const std::string& name) {
  Error e = makeError(ErrorCode::EntryNotFound);
  e.archive = archive;
  e.entry = printableName(name);
  return e;
}

}  // namespace lzh
