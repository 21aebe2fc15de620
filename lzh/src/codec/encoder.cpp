#include "codec/encoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "codec/block_coder.h"
#include "codec/segment_parser.h"
#include "format/crc16.h"
#include "io/processors.h"

namespace lzh {
namespace {

constexpr unsigned kMaxThreads = 4;
constexpr size_t kLookahead = 16;  // bytes past a segment that hashing reads

}  // namespace

unsigned encodeThreads(unsigned asked) {
  if (asked != 0) return std::min(asked, kMaxThreads);
  return std::clamp(processorsAllowed(), 1u, kMaxThreads);
}

namespace {

// One segment on its way: read, parsed, then coded into blocks.
struct Slot {
  explicit Slot(size_t capacity) : data(new uint8_t[capacity]) {}
  enum class State { Free, Ready, Busy, Done };
  State state = State::Free;
  uint64_t number = 0;              // of the segment in the input
  std::unique_ptr<uint8_t[]> data;  // the window before the segment, the segment, the look-ahead
  int32_t start = 0, end = 0;
  std::vector<uint32_t> items;
};

// What the encoder shares with its helpers: the slots and the lock on their
// states. The helpers hold it too, so that the encoder can return without
// waiting for them to wake up and end, and the last one out frees it.
struct Crew {
  std::mutex mutex;
  std::condition_variable ready;  // a slot became Ready, or quit
  std::condition_variable done;   // a slot became Done
  bool quit = false;
  std::vector<std::unique_ptr<Slot>> slots;

  // The earliest segment that waits for a thread, marked as taken. The
  // caller holds the lock.
  Slot* takeReady() {
    Slot* best = nullptr;
    for (auto& s : slots)
      if (s->state == Slot::State::Ready && (!best || s->number < best->number)) best = s.get();
    if (best) best->state = Slot::State::Busy;
    return best;
  }

  bool anyBusy() const {
    return std::any_of(slots.begin(), slots.end(), [](const auto& x) { return x->state == Slot::State::Busy; });
  }

  void parse(SegmentParser& p, Slot& s) {
    p.parse(s.data.get(), s.start, s.end, s.items);
    {
      std::lock_guard lock(mutex);
      s.state = Slot::State::Done;
    }
    done.notify_all();
  }

  // A helper makes its own parser (and its tables), on its own thread.
  static void helperLoop(std::shared_ptr<Crew> crew, MethodParams params) {
    SegmentParser parser(params);
    std::unique_lock lock(crew->mutex);
    for (;;) {
      Slot* s = nullptr;
      crew->ready.wait(lock, [&] { return crew->quit || (s = crew->takeReady()) != nullptr; });
      if (!s) return;
      lock.unlock();
      crew->parse(parser, *s);
      lock.lock();
    }
  }
};

// The calling thread's parser for a method, kept from one encode to the
// next: making its tables costs more than parsing a small file.
SegmentParser& threadParser(EncodeMethod method, const MethodParams& params) {
  thread_local std::unique_ptr<SegmentParser> parsers[3];
  std::unique_ptr<SegmentParser>& p = parsers[static_cast<int>(method)];
  if (!p) p = std::make_unique<SegmentParser>(params);
  return *p;
}

class Encoder {
 public:
  Encoder(InStream& in, OutStream& out, const EncodeOptions& options)
      : in_(in), out_(out), options_(options), params_(paramsFor(options.method)), coder_(params_.format, bits_) {
    window_ = size_t{1} << params_.windowBits;
    segment_ = encodeSegmentSize(options.method);
    threads_ = encodeThreads(options.threads);
  }

  // No helper is at a slot any more (run waited for that); they are told to
  // quit and left to it.
  ~Encoder() {
    {
      std::unique_lock lock(crew_->mutex);
      crew_->done.wait(lock, [&] { return !crew_->anyBusy(); });
      crew_->quit = true;
    }
    crew_->ready.notify_all();
    for (std::thread& t : helpers_) t.detach();
  }

  Result<EncodeResult> run() {
    Status s = pump();
    // No helper may still be at a slot when the encoder is left.
    std::unique_lock lock(crew_->mutex);
    crew_->done.wait(lock, [&] { return !crew_->anyBusy(); });
    lock.unlock();
    if (!s) return s.error();
    if (stopped_) {
      result_.packedSize += bits_.pendingBytes();
      result_.notSmaller = true;
    } else {
      coder_.finish();
      bits_.finish();
      if (!drain()) return makeError(ErrorCode::Io, "write failed");
      if (options_.packedLimit != 0 && result_.packedSize >= options_.packedLimit) result_.notSmaller = true;
    }
    result_.crc = crc_;
    return result_;
  }

 private:
  // Reads segments into free slots, parses them here or on the helpers, and
  // codes their items in order. Slots and helpers are made as the input
  // turns out to need them: a small file gets one slot and no thread.
  Status pump() {
    uint64_t read = 0, appended = 0;  // segment numbers
    for (;;) {
      while ((!eof_ || !pending_.empty()) && read - appended < 2 * threads_) {
        Slot* slot = freeSlot();
        Result<bool> filled = fill(*slot);
        if (!filled) return filled.error();
        if (!*filled) break;
        {
          std::lock_guard lock(crew_->mutex);
          slot->number = read;
          slot->state = Slot::State::Ready;
        }
        crew_->ready.notify_one();
        // More than one segment: time for the helpers.
        if (++read == 1 && (!eof_ || !pending_.empty())) startHelpers();
      }
      if (appended == read) return {};
      std::unique_lock lock(crew_->mutex);
      Slot& next = **std::find_if(crew_->slots.begin(), crew_->slots.end(), [&](const auto& x) {
        return x->state != Slot::State::Free && x->number == appended;
      });
      while (next.state != Slot::State::Done) {
        // With helpers, this thread only reads and codes: coding is the
        // one part that cannot be shared, so it should never wait. But the
        // first segment, when no helper has taken it yet (they are still
        // starting), is parsed here: nothing can be coded before it.
        Slot* s = nullptr;
        if (appended == 0 && next.state == Slot::State::Ready) {
          next.state = Slot::State::Busy;
          s = &next;
        } else if (helpers_.empty()) {
          s = crew_->takeReady();
        }
        if (s) {
          lock.unlock();
          crew_->parse(threadParser(options_.method, params_), *s);
          lock.lock();
        } else {
          crew_->done.wait(lock);
        }
      }
      lock.unlock();
      // A block at a time, so that a limit stops it soon.
      for (size_t at = 0; at < next.items.size(); at += kBlockItems) {
        coder_.add(next.items.data() + at, std::min(kBlockItems, next.items.size() - at));
        if (!drain()) return makeError(ErrorCode::Io, "write failed");
        if (options_.packedLimit != 0 && result_.packedSize + bits_.pendingBytes() >= options_.packedLimit) {
          stopped_ = true;
          return {};
        }
      }
      lock.lock();
      next.state = Slot::State::Free;
      lock.unlock();
      ++appended;
    }
  }

  Slot* freeSlot() {
    std::lock_guard lock(crew_->mutex);
    for (auto& s : crew_->slots)
      if (s->state == Slot::State::Free) return s.get();
    crew_->slots.push_back(std::make_unique<Slot>(window_ + segment_ + 2 * kLookahead));
    return crew_->slots.back().get();
  }

  // Helpers parse, as many as the threads asked for; one thread alone
  // does everything itself.
  void startHelpers() {
    if (threads_ < 2) return;
    try {
      for (unsigned i = 0; i < threads_; ++i) {
        helpers_.emplace_back(Crew::helperLoop, crew_, params_);
      }
    } catch (const std::system_error&) {
      // Fewer threads to be had: the same work, on fewer.
    }
  }

  // Reads the next segment into slot, after the window that precedes it.
  // False at the end of the input.
  Result<bool> fill(Slot& slot) {
    uint8_t* d = slot.data.get();
    const size_t history = carry_.size();
    std::copy(carry_.begin(), carry_.end(), d);
    std::copy(pending_.begin(), pending_.end(), d + history);
    size_t have = pending_.size();
    const size_t want = segment_ + kLookahead;
    while (!eof_ && have < want) {
      long got = in_.read(d + history + have, want - have);
      if (got < 0) return makeError(ErrorCode::Io, "read failed");
      if (got == 0) {
        eof_ = true;
        break;
      }
      crc_ = crc16Update(crc_, d + history + have, static_cast<size_t>(got));
      result_.originalSize += static_cast<uint64_t>(got);
      have += static_cast<size_t>(got);
    }
    const size_t length = std::min(have, segment_);
    if (length == 0) return false;
    // The bytes past the segment are the next one's, or zeros at the end.
    std::memset(d + history + have, 0, kLookahead);
    pending_.assign(d + history + length, d + history + have);
    const size_t keep = std::min(window_, history + length);
    carry_.assign(d + history + length - keep, d + history + length);
    slot.start = static_cast<int32_t>(history);
    slot.end = static_cast<int32_t>(history + length);
    slot.items.reserve(length + window_);  // the items of the window before come first, then go
    return true;
  }

  bool drain() {
    if (bits_.size() != 0 && !out_.write(bits_.data(), bits_.size())) return false;
    result_.packedSize += bits_.size();
    bits_.drained();
    return true;
  }

  InStream& in_;
  OutStream& out_;
  EncodeOptions options_;
  MethodParams params_;
  size_t window_;
  size_t segment_;
  unsigned threads_;
  std::shared_ptr<Crew> crew_ = std::make_shared<Crew>();
  std::vector<uint8_t> carry_;    // the window before the next segment
  std::vector<uint8_t> pending_;  // bytes of the next segment read already
  bool eof_ = false;
  bool stopped_ = false;  // the limit was reached
  BitWriter bits_;
  BlockCoder coder_;
  EncodeResult result_;
  uint16_t crc_ = 0;

  std::vector<std::thread> helpers_;
};

}  // namespace

Result<EncodeResult> encode(InStream& in, OutStream& out, const EncodeOptions& options) {
  Encoder encoder(in, out, options);
  return encoder.run();
}

}  // namespace lzh
