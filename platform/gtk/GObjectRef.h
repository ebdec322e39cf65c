// Owning references to GObjects and GLib memory.
#pragma once

#include <glib-object.h>

#include <utility>

namespace platform::gtk {

// Holds one reference; a floating reference is sunk on adoption.
template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  static GObjectRef Adopt(T* object) {
    GObjectRef ref;
    if (object) ref.object_ = static_cast<T*>(g_object_ref_sink(object));
    return ref;
  }
  // Takes a new reference of its own on an object someone else owns.
  static GObjectRef Ref(T* object) {
    GObjectRef ref;
    if (object) ref.object_ = static_cast<T*>(g_object_ref(object));
    return ref;
  }
  // Takes an already owned, non-floating reference.
  static GObjectRef Steal(T* object) {
    GObjectRef ref;
    ref.object_ = object;
    return ref;
  }
  GObjectRef(const GObjectRef& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectRef() {
    if (object_) g_object_unref(object_);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Frees GLib-allocated memory.
template <class T>
class GMemory {
 public:
  explicit GMemory(T* memory = nullptr) : memory_(memory) {}
  GMemory(const GMemory&) = delete;
  GMemory& operator=(const GMemory&) = delete;
  ~GMemory() { g_free(memory_); }
  T* get() const { return memory_; }

 private:
  T* memory_;
};

// A main-loop source removed when the holder goes.
class GSourceId {
 public:
  GSourceId() = default;
  explicit GSourceId(guint id) : id_(id) {}
  GSourceId(const GSourceId&) = delete;
  GSourceId& operator=(const GSourceId&) = delete;
  GSourceId(GSourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  GSourceId& operator=(GSourceId&& other) noexcept {
    Reset();
    id_ = std::exchange(other.id_, 0);
    return *this;
  }
  ~GSourceId() { Reset(); }
  void Reset() {
    if (id_) g_source_remove(std::exchange(id_, 0));
  }
  // For a source that ended by itself, so that it is not removed twice.
  void Forget() { id_ = 0; }
  explicit operator bool() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

}  // namespace platform::gtk
