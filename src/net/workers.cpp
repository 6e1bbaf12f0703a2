#include "net/workers.hpp"

#include <glib.h>

#include <memory>

namespace tovrello::net {
namespace {

using Task = std::function<void()>;

void run(gpointer data, gpointer) {
  std::unique_ptr<Task> task(static_cast<Task*>(data));
  // Nothing may cross GLib's C frames; a task settles its own call.
  try {
    (*task)();
  } catch (...) {
  }
}

}  // namespace

Workers::Workers() : pool_(g_thread_pool_new(run, nullptr, -1, FALSE, nullptr)) {}

Workers::~Workers() { g_thread_pool_free(pool_, FALSE, TRUE); }

void Workers::post(std::function<void()> task) { g_thread_pool_push(pool_, new Task(std::move(task)), nullptr); }

}  // namespace tovrello::net
