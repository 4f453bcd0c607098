#pragma once
// Atomic operations on plain 32-bit and pointer variables. Each is one locked
// instruction and a full barrier (sequentially consistent).

#include <atomic>
#include <cstdint>

namespace platform {

inline int32_t AtomicIncrement(int32_t& Target) {
  return std::atomic_ref<int32_t>(Target).fetch_add(1, std::memory_order_seq_cst) + 1;
}
inline int32_t AtomicDecrement(int32_t& Target) {
  return std::atomic_ref<int32_t>(Target).fetch_sub(1, std::memory_order_seq_cst) - 1;
}
inline int32_t AtomicExchange(int32_t& Target, int32_t Value) {
  return std::atomic_ref<int32_t>(Target).exchange(Value, std::memory_order_seq_cst);
}
inline int32_t AtomicExchangeAdd(int32_t& Target, int32_t Value) {
  return std::atomic_ref<int32_t>(Target).fetch_add(Value, std::memory_order_seq_cst);
}
// Stores NewValue when Target equals Comparand; returns Target's previous value.
inline int32_t AtomicCompareExchange(int32_t& Target, int32_t NewValue, int32_t Comparand) {
  std::atomic_ref<int32_t>(Target).compare_exchange_strong(Comparand, NewValue,
                                                            std::memory_order_seq_cst);
  return Comparand;
}
inline void* AtomicCompareExchangePointer(void*& Target, void* NewValue, void* Comparand) {
  std::atomic_ref<void*>(Target).compare_exchange_strong(Comparand, NewValue,
                                                          std::memory_order_seq_cst);
  return Comparand;
}
inline int32_t AtomicLoad(const int32_t& Target) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(Target)).load(std::memory_order_seq_cst);
}

}  // namespace platform
