#include <cctype>
#include <string_view>
#include <new>
#include <string>

#include "command/commands.h"
#include "command/thrown_result.h"
#include "lzh/command.h"

namespace lzh {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

Error badLine(std::string detail) { return makeError(ErrorCode::InvalidArgument, std::move(detail)); }

// Which commands take which parts of the grammar.
struct CommandShape {
  char letter;
  bool takesBaseDir;
  bool needsNames;
};

constexpr CommandShape kShapes[] = {
    {'l', false, false}, {'v', false, false}, {'t', false, false}, {'p', false, false},
    {'e', true, false},  {'x', true, false},  {'a', true, true},   {'u', true, true},
    {'m', true, true},   {'f', true, false},  {'d', false, true},
};

const CommandShape* shapeOf(char c) {
  for (const CommandShape& s : kShapes)
    if (s.letter == c) return &s;
  return nullptr;
}

struct Switch {
  const char* text;
  const char* method;                 // null: leaves the method
  int level;                          // -1: leaves the level
  bool CommandOptions::* flag = nullptr;  // a yes/no setting it turns on
};

constexpr Switch kSwitches[] = {
    {"-o5", "-lh5-", -1},
    {"-o6", "-lh6-", -1},
    {"-o7", "-lh7-", -1},
    {"-z", "-lh0-", -1},
    {"-h0", nullptr, 0},
    {"-h1", nullptr, 1},
    {"-h2", nullptr, 2},
    {"-r", nullptr, -1, &CommandOptions::recurse},
    {"-L", nullptr, -1, &CommandOptions::followLinks},
    {"-P", nullptr, -1, &CommandOptions::keepPaths},
    {"-K", nullptr, -1, &CommandOptions::skipUnasked},
    {"-v", nullptr, -1, &CommandOptions::verbose},
    {"-f", nullptr, -1, &CommandOptions::overwrite},
    {"-S", nullptr, -1, &CommandOptions::specialBits},
    {"-q", nullptr, -1, &CommandOptions::quiet},
    {"-i", nullptr, -1, &CommandOptions::flat},
    {"-U", nullptr, -1, &CommandOptions::unixListing},
    {"--check-kept", nullptr, -1, &CommandOptions::checkKept},
};

// The classic archiver's way of naming the names' encoding, and a short
// form of it.
struct NameEncodingSwitch {
  const char* longValue;
  const char* shortText;
  NameEncoding encoding;
};

constexpr NameEncodingSwitch kNameEncodings[] = {
    {"sjis", "-ks", NameEncoding::ShiftJis},
    {"euc", "-ke", NameEncoding::EucJp},
    {"utf8", "-ku", NameEncoding::Utf8},
};

constexpr std::string_view kKanjiCode = "--archive-kanji-code=";

// Applies one switch; false when it is not one of ours.
bool applySwitch(const std::string& s, CommandOptions& o) {
  for (const NameEncodingSwitch& n : kNameEncodings) {
    if (s == n.shortText || (s.starts_with(kKanjiCode) && s.substr(kKanjiCode.size()) == n.longValue)) {
      o.nameEncoding = n.encoding;
      return true;
    }
  }
  for (const Switch& sw : kSwitches) {
    if (s != sw.text) continue;
    if (sw.method) o.method = sw.method;
    if (sw.level >= 0) {
      o.headerLevel = sw.level;
      o.headerLevelGiven = true;
    }
    if (sw.flag) o.*sw.flag = true;
    return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line, std::string* error) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    while (i < n && isBlank(line[i])) ++i;
    if (i == n) break;
    if (line[i] != '"') {
      size_t start = i;
      while (i < n && !isBlank(line[i])) ++i;
      args.emplace_back(line.substr(start, i - start));
      continue;
    }
    // A quote closes at the first quote that ends a word, so that quotes
    // inside a name ("a"b", ""a b"") stay part of it.
    size_t open = i++;
    while (i < n && !(line[i] == '"' && (i + 1 == n || isBlank(line[i + 1])))) ++i;
    if (i == n && error) *error = "the double quote at column " + std::to_string(open + 1) + " is not closed";
    std::string_view text = line.substr(open + 1, i - open - 1);
    if (i < n) ++i;
    args.emplace_back(text);
  }
  return args;
}

Result<CommandOptions> parseArguments(const std::vector<std::string>& args) {
  CommandOptions o;
  // Switches may also stand before the command (`lzh -U l A.lzh`).
  size_t first = 0;
  for (; first < args.size() && args[first].size() > 1 && args[first][0] == '-' && args[first] != "--"; ++first)
    if (!applySwitch(args[first], o)) return badLine("unknown switch \"" + args[first] + "\"");
  if (first == args.size()) return badLine("no command given");
  const std::string& cmd = args[first];
  const CommandShape* shape =
      cmd.size() == 1 ? shapeOf(static_cast<char>(std::tolower(static_cast<unsigned char>(cmd[0]))))
                      : nullptr;
  if (!shape) return badLine("unknown command \"" + cmd + "\"");
  o.command = shape->letter;

  size_t i = first + 1;
  for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
    if (args[i] == "--") {
      ++i;
      break;
    }
    if (!applySwitch(args[i], o)) return badLine("unknown switch \"" + args[i] + "\"");
  }
  if (i == args.size()) return badLine("no archive given");
  o.archive = args[i++];
  if (o.archive.empty()) return badLine("the archive name is empty");

  if (i < args.size() && !args[i].empty() && args[i].back() == '/') {
    if (!shape->takesBaseDir)
      return badLine(std::string("command ") + o.command + " takes no base folder (\"" + args[i] + "\")");
    o.baseDir = args[i++];
  }
  for (; i < args.size(); ++i) {
    if (args[i].empty()) return badLine("an empty name was given");
    o.names.push_back(args[i]);
  }
  // `a -r backup.lzh notes/`: a folder alone after the archive is what to
  // add, as there are no files for it to be the base of.
  if (shape->needsNames && o.names.empty() && !o.baseDir.empty() && o.command != 'd') {
    o.names.push_back(o.baseDir);
    o.baseDir.clear();
  }
  if (shape->needsNames && o.names.empty()) {
    return badLine(o.baseDir.empty() ? std::string("command ") + o.command + " needs names"
                                     : std::string("command ") + o.command + " needs names (\"" + o.baseDir +
                                           "\" ends in \"/\", so it is the base folder)");
  }
  return o;
}

namespace {

int dispatch(const CommandOptions& o, CommandOutput& out) {
  switch (o.command) {
    case 'l':
      return cmdList(o, out, false);
    case 'v':
      return cmdList(o, out, true);
    case 't':
      return cmdTest(o, out);
    case 'e':
    case 'x':
      return cmdExtract(o, out);
    case 'p':
      return cmdPrint(o, out);
    case 'a':
    case 'u':
    case 'm':
      return cmdAdd(o, out);
    case 'f':
      return cmdFreshen(o, out);
    case 'd':
      return cmdDelete(o, out);
    default:
      break;
  }
  out.error(std::string("unknown command ") + o.command);
  return kResultBadCommandLine;
}

}  // namespace

// Memory running out is the one failure that throws inside the library by
// design; it ends here, after every owner on the way out has released what
// it held (a rewrite's temporary file is removed, the archive stays as it
// was). Anything else thrown ends here the same way, as an internal error
// rather than a crash of the program or the tool.
int runParsed(const CommandOptions& o, CommandOutput& out) {
  try {
    return dispatch(o, out);
  } catch (...) {
    std::string message;
    const int rc = resultOfCaughtException(&message);
    try {
      out.error(message);
    } catch (...) {  // no memory even for the line
    }
    return rc;
  }
}

int runCommand(const std::vector<std::string>& args, CommandOutput& out) {
  Result<CommandOptions> o = parseArguments(args);
  if (!o) {
    out.error(o.error().detail);
    return kResultBadCommandLine;
  }
  return runParsed(*o, out);
}

int runCommandLine(std::string_view line, CommandOutput& out) {
  std::string error;
  std::vector<std::string> args = splitCommandLine(line, &error);
  if (!error.empty()) {
    out.error(error);
    return kResultBadCommandLine;
  }
  return runCommand(args, out);
}

}  // namespace lzh
