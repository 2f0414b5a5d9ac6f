#pragma once

// Owner of one C message made by a message type support: PrepareMemory on construction,
// ReleaseMemory on destruction.

#include <utility>

#include "rosidl/types.h"

namespace types {

class CMessage {
 public:
  explicit CMessage(const MessageTypeSupport& ts) : ts_(&ts), ptr_(ts.PrepareMemory()) {}
  ~CMessage() { Reset(); }

  CMessage(const CMessage&) = delete;
  CMessage& operator=(const CMessage&) = delete;
  CMessage(CMessage&& other) noexcept : ts_(other.ts_), ptr_(std::exchange(other.ptr_, nullptr)) {}
  CMessage& operator=(CMessage&& other) noexcept {
    if (this != &other) {
      Reset();
      ts_ = other.ts_;
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }

  void* get() const { return ptr_; }
  template <typename CStruct>
  CStruct* as() const {
    return static_cast<CStruct*>(ptr_);
  }
  const MessageTypeSupport& type_support() const { return *ts_; }

  // Fills the C message from `msg` / fills `msg` from the C message.
  void From(const Message& msg) { ts_->AsCStruct(ptr_, msg); }
  void To(Message& msg) const { ts_->AsNativeStruct(msg, ptr_); }

 private:
  void Reset() {
    if (ptr_ != nullptr) ts_->ReleaseMemory(std::exchange(ptr_, nullptr));
  }

  const MessageTypeSupport* ts_;
  void* ptr_;
};

}  // namespace types
