#include "lzh/work_meter.h"

namespace lzh {
namespace {

std::atomic<WorkMeter*> gActive{nullptr};

}  // namespace

WorkMeterScope::WorkMeterScope(WorkMeter* meter) {
  WorkMeter* none = nullptr;
  owns_ = meter && gActive.compare_exchange_strong(none, meter);
}

WorkMeterScope::~WorkMeterScope() {
  if (owns_) gActive.store(nullptr);
}

WorkMeter* activeWorkMeter() { return gActive.load(std::memory_order_acquire); }

}  // namespace lzh
