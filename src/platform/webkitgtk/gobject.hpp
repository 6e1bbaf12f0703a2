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

// A signal handler connected for this object's lifetime. It keeps the
// instance alive, so disconnecting is safe whatever GTK disposed meanwhile.
class SignalConnection {
 public:
  SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data)
      : instance_(add_ref(G_OBJECT(instance))), id_(g_signal_connect(instance, signal, callback, data)) {}
  ~SignalConnection() { g_signal_handler_disconnect(instance_.get(), id_); }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;

 private:
  GObjectPtr<GObject> instance_;
  gulong id_;
};

}  // namespace tovrello
