// The Extractor's workers, which decode files into unnamed files while the
// calling thread walks the folders and names them in the archive's order.
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "archive/extract.h"
#include "io/processors.h"

namespace lzh {

void Extractor::wait() {
  while (ring_.waiting() > 0) nameNext();
}

void Extractor::nameReady() {
  while (ring_.waiting() > 0 && ring_.frontDone()) nameNext();
}

void Extractor::nameNext() {
  Job& job = ring_.oldest();
  // The slot is free once this returns, whatever throws on the way: a
  // later wait must not find the job again, nor a later job its file.
  struct Pop {
    WorkRing<Job>& ring;
    Job& job;
    ~Pop() {
      if (job.fd >= 0) ::close(job.fd);
      job.fd = -1;
      ring.pop();
    }
  } pop{ring_, job};
  try {
    ring_.front();
  } catch (const std::exception&) {
    // Writing it ran out of memory: it is written again here, where a
    // failure reaches the caller as without workers.
    job.status = {};
    job.unnamedRefused = false;
    writeUnnamed(job);
  }
  kept_ = false;
  Status s = nameJob(job);
  deliver(job.entry, s);
  release(job);
}

void Extractor::startWorkers() {
  if (workersTried_) return;
  workersTried_ = true;
  unsigned n = workersWanted_;
  if (n == 0) {
    const unsigned cpus = processorsAllowed();
    n = std::min(cpus > 1 ? cpus - 1 : 0u, kMaxWorkers);
  }
  // A name through a temporary file is seen before its CRC matched, as an
  // unfinished file under the temporary name: that way stays in turn.
  if (n == 0 || naming_ == Naming::TemporaryName) return;
  ring_.start(n);
}

}  // namespace lzh
