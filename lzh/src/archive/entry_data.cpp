#include "archive/entry_data.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "codec/decoder.h"
#include "format/crc16.h"
#include "lzh/work_meter.h"

namespace lzh {
namespace {

constexpr size_t kChunk = 256 * 1024;

bool isStoredMethod(const std::string& m) { return m == "-lh0-" || m == "-lz4-" || m == "-pm0-"; }

Error crcError(uint16_t got, uint16_t want) {
  char d[48];
  std::snprintf(d, sizeof d, "computed %04X, stored %04X", got, want);
  return makeError(ErrorCode::CrcMismatch, d);
}

// Tells the open meter how much of the entry's packed bytes were read since
// the last call; false once the command is asked to stop.
class PackedMeter {
 public:
  PackedMeter(const Entry& e, const RangeInStream& in) : meter_(activeWorkMeter()), in_(in), left_(in.left()) {
    if (meter_) meter_->setEntry(e.name);
  }
  bool step() {
    if (!meter_) return true;
    meter_->add(left_ - in_.left());
    left_ = in_.left();
    return !meter_->stopRequested();
  }

 private:
  WorkMeter* meter_;
  const RangeInStream& in_;
  uint64_t left_;
};

Error stopped() { return makeError(ErrorCode::Interrupted, "stopped on request"); }

}  // namespace

long RangeInStream::read(void* buf, size_t n) {
  if (left_ == 0) return 0;
  size_t want = static_cast<size_t>(std::min<uint64_t>(n, left_));
  long r = src_.readAt(pos_, buf, want);
  if (r < 0) {
    failed_ = true;
    return -1;
  }
  pos_ += static_cast<uint64_t>(r);
  left_ -= static_cast<uint64_t>(r);
  return r;
}

Status streamEntryData(const EntryDataSource& src, const Entry& e, OutStream& out) {
  RangeInStream in(src, e.dataOffset, e.packedSize);
  uint16_t crc = 0;
  uint64_t total = 0;
  PackedMeter meter(e, in);
  if (!meter.step()) return stopped();

  if (isStoredMethod(e.method)) {
    std::vector<uint8_t> buf(
        static_cast<size_t>(std::min<uint64_t>(kChunk, std::max<uint64_t>(e.originalSize, 1))));
    if (e.packedSize != e.originalSize) return makeError(ErrorCode::CorruptData, "stored sizes differ");
    for (;;) {
      long r = in.read(buf.data(), buf.size());
      if (r < 0) return makeError(ErrorCode::Io, "read failed");
      if (r == 0) break;
      if (!meter.step()) return stopped();
      crc = crc16Update(crc, buf.data(), static_cast<size_t>(r));
      if (!out.write(buf.data(), static_cast<size_t>(r))) return makeError(ErrorCode::Io, "write failed");
      total += static_cast<uint64_t>(r);
    }
    if (total != e.originalSize) return makeError(ErrorCode::TruncatedData);
  } else {
    std::unique_ptr<Decoder> dec = makeDecoder(e.method, in, e.packedSize, e.originalSize, e.osId);
    if (!dec) return makeError(ErrorCode::UnsupportedMethod, e.method);
    // The decoded bytes go to the CRC and out from the decoder's own
    // buffer, in its chunks of up to 256 KiB.
    for (;;) {
      const uint8_t* data = nullptr;
      long r = dec->view(&data);
      if (r < 0) {
        if (in.failed()) return makeError(ErrorCode::Io, "read failed");
        ErrorCode c = dec->error();
        return makeError(c == ErrorCode::Ok ? ErrorCode::CorruptData : c);
      }
      if (r == 0) break;
      if (!meter.step()) return stopped();
      crc = crc16Update(crc, data, static_cast<size_t>(r));
      if (!out.write(data, static_cast<size_t>(r))) return makeError(ErrorCode::Io, "write failed");
      total += static_cast<uint64_t>(r);
    }
    if (total != e.originalSize) return makeError(ErrorCode::CorruptData, "data ends early");
  }
  if (e.hasCrc && crc != e.crc) return crcError(crc, e.crc);
  return {};
}

}  // namespace lzh
