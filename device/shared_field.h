// Settings that one thread writes and others read without a lock (the
// active client, rotation, mirror mode, client records): each access is a
// single aligned atomic load or store, so a change shows at the next read.
#pragma once
#include <type_traits>

namespace usbdisp {

// The value comes back without the field's volatile qualifier.
template <typename T>
inline std::remove_cv_t<T> LoadShared(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}

template <typename T, typename U>
inline void StoreShared(T& field, U value) {
  __atomic_store_n(&field, static_cast<T>(value), __ATOMIC_RELEASE);
}

}  // namespace usbdisp
