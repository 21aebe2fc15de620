// The command interpreter's parts: parsed options and one function per
// command. interpreter.cpp parses and dispatches.
#pragma once

#include <string>
#include <vector>

#include "lzh/command.h"

namespace lzh {

struct CommandOptions {
  char command = 0;                  // l v t e x p a u f d m
  std::string method = "-lh5-";      // -o5 -o6 -o7, -z gives "-lh0-"
  int headerLevel = 2;               // -h0 -h1 -h2
  bool recurse = false;              // -r
  std::string archive;
  std::string baseDir;               // ends in "/" when given
  std::vector<std::string> names;    // entry names, wildcards or files
};

// Reading commands.
int cmdList(const CommandOptions& o, CommandOutput& out, bool verbose);
int cmdTest(const CommandOptions& o, CommandOutput& out);
int cmdExtract(const CommandOptions& o, CommandOutput& out);
int cmdPrint(const CommandOptions& o, CommandOutput& out);
// Writing commands.
int cmdAdd(const CommandOptions& o, CommandOutput& out);      // a, u, m
int cmdFreshen(const CommandOptions& o, CommandOutput& out);  // f
int cmdDelete(const CommandOptions& o, CommandOutput& out);   // d

}  // namespace lzh
