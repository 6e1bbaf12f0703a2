#pragma once

#include <functional>

typedef struct _GThreadPool GThreadPool;

namespace tovrello::net {

// Threads for the slow steps of a call (asking the desktop for a proxy,
// decoding a body), so that the engine thread only drives transfers. A
// thread per waiting task: a slow proxy answer or a large body never holds
// up a small call behind it.
class Workers {
 public:
  Workers();
  ~Workers();  // runs every posted task first
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void post(std::function<void()> task);

 private:
  GThreadPool* pool_;
};

}  // namespace tovrello::net
