// Plain memory helpers and interlocked operations. Both backends use the
// compiler's builtins, so these need no backend code.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

inline void CopyMemory(void* destination, const void* source, std::size_t length) {
  __builtin_memcpy(destination, source, length);
}
inline void ZeroMemory(void* destination, std::size_t length) {
  __builtin_memset(destination, 0, length);
}
inline void FillMemory(void* destination, std::size_t length, std::uint8_t value) {
  __builtin_memset(destination, value, length);
}

inline std::int32_t InterlockedIncrement(volatile std::int32_t* value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}
inline std::int32_t InterlockedDecrement(volatile std::int32_t* value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}
inline std::int32_t InterlockedExchange(volatile std::int32_t* target, std::int32_t value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline std::int32_t InterlockedCompareExchange(volatile std::int32_t* target, std::int32_t exchange,
                                               std::int32_t comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;  // the value found, as the kernel's call returns it
}
inline std::int32_t InterlockedRead(const volatile std::int32_t* value) {
  return __atomic_load_n(value, __ATOMIC_SEQ_CST);
}

}  // namespace plat
