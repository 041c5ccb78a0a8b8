// A growable stack for the library's iterative walks over trees and expressions: a few entries
// inline, the rest on the checked heap, so that a deep model costs memory, not call-stack depth.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "machine.h"

// Entries must be plain data: they are moved with memcpy when the stack leaves its inline room.
template <typename T, size_t Inline = 32>
class WorkStack {
  static_assert(std::is_trivially_copyable_v<T>, "WorkStack holds plain records only");

 public:
  WorkStack() = default;
  WorkStack(const WorkStack &) = delete;
  WorkStack &operator=(const WorkStack &) = delete;
  ~WorkStack() {
    if (items_ != inline_) CheckedFree(items_);
  }

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  void push(const T &item) {
    if (size_ == capacity_) grow();
    items_[size_++] = item;
  }
  // The newest entry; the reference is valid until the next push.
  T &top() { return items_[size_ - 1]; }
  T pop() { return items_[--size_]; }
  void clear() { size_ = 0; }

 private:
  void grow() {
    size_t capacity = capacity_ * 2;
    if (items_ == inline_) {
      T *heap = static_cast<T *>(CheckedAlloc(capacity * sizeof(T)));
      std::memcpy(static_cast<void *>(heap), inline_, size_ * sizeof(T));
      items_ = heap;
    } else {
      items_ = static_cast<T *>(CheckedRealloc(items_, capacity * sizeof(T)));
    }
    capacity_ = capacity;
  }

  T inline_[Inline];
  T *items_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = Inline;
};
