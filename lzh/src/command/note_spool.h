// The notes of a rewrite ("added NAME"), told once the archive is written.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lzh/command.h"

namespace lzh {

// Notes told once the archive is written. A tree gives one per file, so
// past a small buffer they wait in an unnamed temporary file instead of in
// memory; without one (no temporary folder) they stay in memory.
class NoteSpool {
 public:
  NoteSpool() = default;
  NoteSpool(const NoteSpool&) = delete;
  NoteSpool& operator=(const NoteSpool&) = delete;
  ~NoteSpool() {
    if (file_) std::fclose(file_);
  }

  void add(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kSpillAt && !failed_) spill();
  }

  // A note added earlier that is not to be told after all (the line
  // whole, with its newline).
  void takeBack(std::string line) { takenBack_.insert(std::move(line)); }

  // Tells every note, in order, whole lines at a time.
  void tell(CommandOutput& realOut) {
    // Notes taken back are left out line by line; without any, the lines
    // go on in large pieces.
    class Filter final : public CommandOutput {
     public:
      Filter(CommandOutput& to, const std::unordered_set<std::string>& drop) : to_(to), drop_(drop) {}
      void message(std::string_view text) override {
        if (drop_.empty()) return to_.message(text);
        for (size_t at = 0; at < text.size();) {
          const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
          const std::string_view line = text.substr(at, end - at);
          if (!drop_.contains(std::string(line))) to_.message(line);
          at = end;
        }
      }
      void error(std::string_view text) override { to_.error(text); }

     private:
      CommandOutput& to_;
      const std::unordered_set<std::string>& drop_;
    } out(realOut, takenBack_);
    if (file_ && std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0) {
      std::string part;
      std::vector<char> chunk(1 << 16);
      size_t n;
      while ((n = std::fread(chunk.data(), 1, chunk.size(), file_)) > 0) {
        part.append(chunk.data(), n);
        const size_t lineEnd = part.rfind('\n');
        if (lineEnd == std::string::npos) continue;
        out.message(std::string_view(part).substr(0, lineEnd + 1));
        part.erase(0, lineEnd + 1);
      }
      if (!part.empty()) out.message(part);
    }
    if (!buffer_.empty()) out.message(buffer_);
  }

 private:
  static constexpr size_t kSpillAt = 256 << 10;

  void spill() {
    if (!file_) file_ = std::tmpfile();
    if (!file_ || std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      // Keep the rest in memory; what the file took is still told from it.
      failed_ = true;
      return;
    }
    buffer_.clear();
  }

  std::FILE* file_ = nullptr;
  std::string buffer_;
  bool failed_ = false;
  std::unordered_set<std::string> takenBack_;
};

}  // namespace lzh
