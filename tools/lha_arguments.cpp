#include "lha_arguments.h"

#include <cctype>

namespace tools {

const char kNoFilesGiven[] = "No files given in argument, do nothing.";

namespace {

LhaCall refuse(std::string why) {
  LhaCall c;
  c.error = std::move(why);
  return c;
}

bool isOneOf(char c, const char* set) {
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

// The long options before the archive, taken out of the line.
struct LongOptions {
  std::vector<std::string> rest;  // the line without them
  std::vector<std::string> switches;  // for lzh::runCommand
  lzh::NameEncoding nameEncoding = lzh::NameEncoding::Auto;
  std::string error;
};

LongOptions takeLongOptions(const std::vector<std::string>& argv) {
  static const std::string kKanjiCode = "--archive-kanji-code=";
  static const std::pair<const char*, lzh::NameEncoding> kCodes[] = {
      {"sjis", lzh::NameEncoding::ShiftJis}, {"euc", lzh::NameEncoding::EucJp}, {"utf8", lzh::NameEncoding::Utf8}};
  LongOptions o;
  size_t positional = 0;
  for (const std::string& a : argv) {
    if (positional >= 2 || a.size() < 3 || a.compare(0, 2, "--") != 0) {
      o.rest.push_back(a);
      positional += 1;
      continue;
    }
    bool known = false;
    for (const auto& [word, encoding] : kCodes) {
      if (a == kKanjiCode + word) {
        o.nameEncoding = encoding;
        o.switches.push_back(a);
        known = true;
      }
    }
    if (!known && o.error.empty()) o.error = "unknown option \"" + a + "\"";
  }
  return o;
}

}  // namespace

LhaCall translateLha(const std::vector<std::string>& line, const std::vector<std::string>& entryNames) {
  LongOptions longOptions = takeLongOptions(line);
  if (!longOptions.error.empty()) return refuse(longOptions.error);
  const std::vector<std::string>& argv = longOptions.rest;
  if (argv.empty()) return refuse("no command given");
  std::string key = argv[0];
  if (!key.empty() && key[0] == '-') key.erase(0, 1);
  if (key.empty()) return refuse("no command given");
  const char given = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  if (!isOneOf(given, "acumdxelvtp")) return refuse(std::string("unknown command \"") + key[0] + "\"");
  // c: a into a new archive, which then replaces the old one.
  const char cmd = given == 'c' ? 'a' : given;

  LhaCall call;
  call.create = given == 'c';
  std::vector<std::string> switches;
  std::string workDir;
  for (size_t i = 1; i < key.size(); ++i) {
    const char o = key[i];
    switch (o) {
      case 'q':
        // q0..q2 are levels of quietness; every level drops our messages.
        if (i + 1 < key.size() && isOneOf(key[i + 1], "012")) ++i;
        switches.push_back("-q");
        break;
      case 'f':
        switches.push_back("-f");
        break;
      case 'i':
        switches.push_back("-i");
        break;
      case 'n':
        call.dryRun = true;
        break;
      case 'v':  // "vv" and a verbose flag: our messages are the same
        break;
      case 'z':
        switches.push_back("-z");
        break;
      case '0':
      case '1':
      case '2':
        switches.push_back(std::string("-h") + o);
        break;
      case 'o':
        if (i + 1 < key.size() && isOneOf(key[i + 1], "567")) {
          switches.push_back(std::string("-o") + key[++i]);
          break;
        }
        return refuse("option o alone (-lh1-) is not written; use o5, o6 or o7");
      case 'w':
        if (i + 1 >= key.size() || key[i + 1] != '=' || i + 2 >= key.size())
          return refuse("option w needs a folder: w=DIR");
        workDir = key.substr(i + 2);  // the rest of the key is the folder
        i = key.size();
        break;
      default:
        return refuse(std::string("unknown option \"") + o + "\"");
    }
  }
  if (argv.size() < 2) return refuse("no archive given");
  const std::string& archive = argv[1];
  if (archive.empty()) return refuse("the archive name is empty");
  std::vector<std::string> files(argv.begin() + 2, argv.end());
  call.archive = archive;
  call.nameEncoding = longOptions.nameEncoding;
  switches.insert(switches.end(), longOptions.switches.begin(), longOptions.switches.end());

  const bool extract = cmd == 'x' || cmd == 'e';
  const bool add = cmd == 'a' || cmd == 'u' || cmd == 'm';
  // An empty list is never "everything" for the commands that take files:
  // `lha m arc $FILES` with FILES empty would otherwise move the whole
  // working folder into the archive and delete it.
  if (add && files.empty()) {
    call.error = kNoFilesGiven;
    return call;
  }
  // d with no names deletes nothing: nothing to run.
  if (cmd == 'd' && files.empty()) {
    call.nothingToDo = true;
    return call;
  }
  call.needsEntryNames = !add && !files.empty();
  if (call.dryRun) {
    // What would be read or changed: the entries the names select (the
    // files themselves for a, u, m), listed in the Unix layout.
    if (add) {
      call.files = files;
      return call;
    }
    call.args = {"l", "-U", "-q"};
  } else {
    call.args = {std::string(1, cmd)};
    if (cmd == 'l' || cmd == 'v' || cmd == 'p') call.args.push_back("-U");
    // The classic archiver adds folders with their contents, stores
    // "../e/b.txt" as "e/b.txt", and where nobody can be asked skips the
    // files already there without failing.
    if (add) call.args.insert(call.args.end(), {"-r", "-P"});
    if (extract) call.args.push_back("-K");
    call.args.insert(call.args.end(), switches.begin(), switches.end());
  }
  call.args.push_back("--");
  call.args.push_back(archive);
  // Files are never a base folder in this grammar: extraction and adding
  // get one explicitly (w=DIR, else the current folder), so that a name
  // ending in "/" after the archive stays a name.
  if (!call.dryRun && extract) call.args.push_back(workDir.empty() ? "./" : workDir.back() == '/' ? workDir : workDir + "/");
  if (!call.dryRun && add) call.args.push_back("./");
  for (std::string f : files) {
    if (add) {
      call.args.push_back(f);
      continue;
    }
    // A folder named with its "/" (as listings show folders) is the entry,
    // and what lies below it comes along.
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    bool itself = false, below = false;
    for (const std::string& n : entryNames) {
      itself = itself || n == f;
      below = below || (n.size() > f.size() + 1 && n.compare(0, f.size(), f) == 0 && n[f.size()] == '/');
    }
    if (itself || !below) call.args.push_back(f);
    if (below) call.args.push_back(f + "/*");
  }
  return call;
}

}  // namespace tools
