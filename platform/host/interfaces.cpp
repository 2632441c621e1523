// Device interfaces, target-device-change reports, WDM version answers and
// the counted strings that carry interface names.
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/host/objects.h"
#include "platform/pool.h"

namespace plat::host {
namespace {

// Reports kept, the most recent (a machine reused for hours would otherwise
// keep every one).
constexpr std::size_t kTargetChangesKept = 10000;

// One lock guards all of these fields. Interface records are appended and updated but not erased
// until ResetInterfaces clears everything, so the indices held in nameOwners stay valid. Freeing a
// name only clears the record's registered flag.
struct InterfaceState {
  std::mutex lock;
  std::vector<DeviceInterfaceRecord> interfaces;
  std::vector<const char16_t*> nameBuffers;  // live name buffers, parallel to owners
  // Entry i belongs to nameBuffers[i], so both vectors must grow, shrink and clear together. Two
  // registrations of one name give two buffers with the same owner index.
  std::vector<std::size_t> nameOwners;       // index into interfaces
  std::deque<TargetDeviceChangeRecord> changes;
  TargetDeviceChangeListener listener;
  bool failChanges = false;
  bool version6 = true;
  bool version130 = true;
};

// Built on first use, which C++ makes thread-safe, so no start-up order between source files
// matters.
InterfaceState& State() {
  static InterfaceState state;
  return state;
}

// Copies each char to one UTF-16 unit without decoding, which is right for ASCII such as the
// digits and hex text passed here.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string GuidText(const Guid& guid) {
  char text[40];
  (void)std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

// Takes b's length in characters, so b needs no terminator. Case is folded for a to z alone; other
// characters must match exactly.
bool SameText(const std::u16string& a, const char16_t* b, std::size_t bLength) {
  if (a.size() != bLength) return false;
  for (std::size_t i = 0; i < bLength; ++i) {
    char16_t x = a[i];
    char16_t y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
    if (x != y) return false;
  }
  return true;
}

// Versions encoded major * 256 + minor for comparison.
constexpr unsigned kVersion6 = 6 * 256;
// The minor number is hexadecimal: 1.30 becomes 256 + 48 = 304, above the base 1.10 at 272 and
// below 6.0 at 1536.
constexpr unsigned kVersion130 = 1 * 256 + 0x30;
constexpr unsigned kBaseVersion = 1 * 256 + 0x10;  // what every supported kernel offers

}  // namespace

void SetWdmVersionsAvailable(bool version6, bool version130) {
  InterfaceState& state = State();
  std::lock_guard guard(state.lock);
  state.version6 = version6;
  state.version130 = version130;
}

// Hands out a copy made under the lock, so the caller can walk it freely but does not see later
// changes.
std::vector<DeviceInterfaceRecord> DeviceInterfaces() {
  InterfaceState& state = State();
  std::lock_guard guard(state.lock);
  return state.interfaces;
}

std::vector<TargetDeviceChangeRecord> TargetDeviceChanges() {
  InterfaceState& state = State();
  std::lock_guard guard(state.lock);
  return std::vector<TargetDeviceChangeRecord>(state.changes.begin(), state.changes.end());
}

// A report that copied the previous listener before this call may still run it after this returns.
void SetTargetDeviceChangeListener(TargetDeviceChangeListener listener) {
  InterfaceState& state = State();
  std::lock_guard guard(state.lock);
  state.listener = std::move(listener);
}

void SetTargetDeviceChangeFailure(bool fail) {
  InterfaceState& state = State();
  std::lock_guard guard(state.lock);
  state.failChanges = fail;
}

namespace internal {
// Drops the bookkeeping but does not free the name buffers, which still belong to whoever
// registered them. FreeUnicodeString on such a buffer later finds no entry and simply returns it
// to the pool.
void ResetInterfaces() {
  InterfaceState& state = State();
  std::lock_guard guard(state.lock);
  state.interfaces.clear();
  state.nameBuffers.clear();
  state.nameOwners.clear();
  state.changes.clear();
  state.listener = nullptr;
  state.failChanges = false;
  state.version6 = true;
  state.version130 = true;
}
}  // namespace internal

}  // namespace plat::host

namespace plat {

// Points at the source instead of copying it, so the source must outlive the string. A null source
// gives a null buffer with both lengths zero.
void InitUnicodeString(UnicodeString* destination, const char16_t* source) {
  std::size_t length = 0;
  if (source != nullptr) {
    while (source[length] != 0) ++length;
  }
  // This is 32766 characters: Length is then 65532 bytes and MaximumLength 65534, which both fit
  // in 16 bits. Longer text is cut there, since a larger byte count would wrap.
  constexpr std::size_t kMaxCharacters = 0xFFFE / sizeof(char16_t) - 1;
  if (length > kMaxCharacters) length = kMaxCharacters;
  destination->Length = static_cast<std::uint16_t>(length * sizeof(char16_t));
  // Lengths are in bytes, and the maximum also counts the terminator: three characters give Length
  // 6 and MaximumLength 8.
  destination->MaximumLength =
      source != nullptr ? static_cast<std::uint16_t>(destination->Length + sizeof(char16_t)) : std::uint16_t{0};
  destination->Buffer = const_cast<char16_t*>(source);
}

// Frees any string whose buffer came from the pool; when the buffer holds an interface name, its
// record is marked as well. The fields are cleared at the end, so a second call on the same string
// does nothing.
void FreeUnicodeString(UnicodeString* text) {
  host::internal::CheckCaller("FreeUnicodeString", Irql::Passive);
  if (text == nullptr || text->Buffer == nullptr) return;
  // Catches a string that merely points at a literal or at memory already freed. The return is
  // needed because an installed verifier handler may come back.
  if (!host::internal::IsLivePoolBlock(text->Buffer)) {
    host::VerifierFail("FreeUnicodeString: the buffer " + host::internal::PointerText(text->Buffer) +
                       " is not a live pool block");
    return;
  }
  {
    // The entry goes before the memory does. Once freed, the same address could be handed to a new
    // registration, and a stale entry would then match the wrong buffer.
    host::InterfaceState& state = host::State();
    std::lock_guard guard(state.lock);
    for (std::size_t i = 0; i < state.nameBuffers.size(); ++i) {
      if (state.nameBuffers[i] != text->Buffer) continue;
      state.interfaces[state.nameOwners[i]].registered = false;
      state.nameBuffers.erase(state.nameBuffers.begin() + static_cast<std::ptrdiff_t>(i));
      state.nameOwners.erase(state.nameOwners.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  FreePool(text->Buffer);
  text->Buffer = nullptr;
  text->Length = 0;
  text->MaximumLength = 0;
}

// Builds the name from the device's serial and the class GUID, so the same pair gives the same
// link each time; serial 3 yields a name with HOSTDEV_3 in it. The caller owns the returned buffer
// and releases it with FreeUnicodeString.
NtStatus RegisterDeviceInterface(DeviceObject* physicalDevice, const Guid* interfaceClass,
                                 UnicodeString* symbolicLinkName) {
  host::internal::CheckCaller("RegisterDeviceInterface", Irql::Passive);
  if (physicalDevice == nullptr || physicalDevice->magic != host::internal::kDeviceMagic || interfaceClass == nullptr) {
    host::VerifierFail("RegisterDeviceInterface: not a device object or no interface class");
    return kStatusInvalidParameter;
  }
  const std::u16string name = u"\\??\\USB#HOSTDEV_" + host::Widen(std::to_string(physicalDevice->serial)) + u"#{" +
                              host::Widen(host::GuidText(*interfaceClass)) + u"}";
  // Includes the terminator, which c_str() supplies to the copy below; Length leaves it out.
  const std::size_t bytes = (name.size() + 1) * sizeof(char16_t);
  auto* buffer = static_cast<char16_t*>(AllocatePool(PoolType::Paged, bytes, host::internal::kInterfaceNameTag));
  // Nothing has been recorded or written to the caller's string yet, so a failed allocation needs
  // no undoing.
  if (buffer == nullptr) return kStatusInsufficientResources;
  std::memcpy(buffer, name.c_str(), bytes);
  symbolicLinkName->Buffer = buffer;
  symbolicLinkName->Length = static_cast<std::uint16_t>(name.size() * sizeof(char16_t));
  symbolicLinkName->MaximumLength = static_cast<std::uint16_t>(bytes);

  host::InterfaceState& state = host::State();
  std::lock_guard guard(state.lock);
  // The list size stands for "not found", and is also the index the new record gets when it is
  // appended.
  std::size_t index = state.interfaces.size();
  for (std::size_t i = 0; i < state.interfaces.size(); ++i) {
    if (state.interfaces[i].symbolicLink == name) index = i;
  }
  // A new interface starts disabled until SetDeviceInterfaceState enables it. Registering again
  // leaves the enabled flag as it was.
  if (index == state.interfaces.size()) {
    state.interfaces.push_back({name, *interfaceClass, physicalDevice, false, true});
  } else {
    state.interfaces[index].registered = true;  // registering again yields the same name
  }
  state.nameBuffers.push_back(buffer);
  state.nameOwners.push_back(index);
  return kStatusSuccess;
}

// Finds the record by its text and not by buffer address, so a copy of the name works too. Length
// is in bytes and is halved to get characters.
NtStatus SetDeviceInterfaceState(const UnicodeString* symbolicLinkName, bool enable) {
  host::internal::CheckCaller("SetDeviceInterfaceState", Irql::Passive);
  if (symbolicLinkName == nullptr || symbolicLinkName->Buffer == nullptr) return kStatusInvalidParameter;
  host::InterfaceState& state = host::State();
  std::lock_guard guard(state.lock);
  for (host::DeviceInterfaceRecord& record : state.interfaces) {
    if (host::SameText(record.symbolicLink, symbolicLinkName->Buffer, symbolicLinkName->Length / sizeof(char16_t))) {
      record.enabled = enable;
      return kStatusSuccess;
    }
  }
  return kStatusObjectNameNotFound;
}

NtStatus ReportTargetDeviceChangeAsync(DeviceObject* physicalDevice, const Guid* event, const void* customData,
                                       std::uint32_t customDataSize) {
  if (physicalDevice == nullptr || physicalDevice->magic != host::internal::kDeviceMagic || event == nullptr) {
    host::VerifierFail("ReportTargetDeviceChangeAsync: not a device object or no event");
    return kStatusInvalidParameter;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(customData);
  // The custom data is copied, so the caller may reuse its buffer after the call. Null data gives
  // an empty record whatever size was passed.
  host::TargetDeviceChangeRecord record{physicalDevice, *event, {}};
  if (bytes != nullptr) record.data.assign(bytes, bytes + customDataSize);
  host::InterfaceState& state = host::State();
  host::TargetDeviceChangeListener listener;
  {
    std::lock_guard guard(state.lock);
    // Tested before anything is stored, so a forced failure leaves no record and does not reach
    // the listener.
    if (state.failChanges) return kStatusUnsuccessful;
    state.changes.push_back(record);
    if (state.changes.size() > host::kTargetChangesKept) state.changes.pop_front();
    // Copied here and called after the lock is released, so the listener can itself call
    // TargetDeviceChanges or replace the listener without deadlocking on this non-recursive mutex.
    listener = state.listener;
  }
  if (listener) listener(record);
  return kStatusSuccess;
}

bool IsWdmVersionAvailable(std::uint8_t major, std::uint8_t minor) {
  host::InterfaceState& state = host::State();
  std::lock_guard guard(state.lock);
  const unsigned version = major * 256u + minor;
  // The two switchable versions are answered first, because the range test below would report 1.30
  // as available whenever 6.0 is.
  if (version == host::kVersion6) return state.version6;
  if (version == host::kVersion130) return state.version130;
  // The later assignment wins, so 6.0 outranks 1.30. With 6.0 off and 1.30 on, the limit is 304:
  // version 1.20 (288) is available and 5.0 (1280) is not.
  unsigned highest = host::kBaseVersion;
  if (state.version130) highest = host::kVersion130;
  if (state.version6) highest = host::kVersion6;
  return version <= highest;
}

}  // namespace plat
