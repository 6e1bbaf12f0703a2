#pragma once

#include <glib-object.h>
#include <memory>

namespace tovrello {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Owns one reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to `object`, which stays owned by its other holders too.
template <typename T>
GObjectPtr<T> add_ref(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

// A signal handler connected for this object's lifetime. The instance must
// outlive it: declare it after the reference that keeps the instance alive.
class SignalConnection {
 public:
  SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data)
      : instance_(instance), id_(g_signal_connect(instance, signal, callback, data)) {}
  ~SignalConnection() { g_signal_handler_disconnect(instance_, id_); }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;

 private:
  gpointer instance_;
  gulong id_;
};

}  // namespace tovrello
