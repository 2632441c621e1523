// A registry of values under keys, filled by tests and the simulated machine
// and read by the driver through key handles. Paths and value names compare
// case-insensitively.
#include <cstring>
#include <map>
#include <mutex>

#include "platform/host/host.h"
#include "platform/host/internal.h"
#include "platform/registry.h"

namespace plat::host {
namespace {

// Keeps registry values in a two-level map, folded key path first and folded value name second,
// behind one mutex. Tests fill it through the Set, Create and Delete functions; the driver calls
// OpenKey for a handle and QueryValueFull to read a value through it. A handle holds only the
// folded path, and each query looks the key up again, so changes made after opening are seen.
struct Value {
  std::uint32_t type;
  std::u16string name;  // as it was set
  std::vector<std::uint8_t> data;
};

struct RegistryState {
  std::mutex lock;
  // Keyed by the folded path, then the folded value name.
  std::map<std::u16string, std::map<std::u16string, Value>> keys;
};

RegistryState& State() {
  static RegistryState state;
  return state;
}

// Folds only the ASCII letters A to Z; other characters, accented capitals included, have to match
// exactly.
std::u16string Fold(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

std::u16string FromUnicodeString(const UnicodeString* text) {
  if (text == nullptr || text->Buffer == nullptr) return {};
  // Length counts bytes, so 6 gives three characters. The buffer needs no terminator.
  return std::u16string(text->Buffer, text->Length / sizeof(char16_t));
}

// What an open key handle refers to.
struct OpenKeyRecord {
  // A copy of the path rather than a pointer into the map, so ClearRegistry cannot leave an open
  // handle dangling.
  std::u16string foldedPath;
};

// Data starts at this alignment after the name, as pointer-sized data would.
constexpr std::uint32_t kDataAlignment = 8;

}  // namespace

void SetRegistryValue(const std::u16string& keyPath, const std::u16string& name, std::uint32_t type,
                      const std::vector<std::uint8_t>& data) {
  RegistryState& state = State();
  std::lock_guard guard(state.lock);
  // Creates the key if it is missing and replaces an existing value whole, including the spelling
  // of its name.
  state.keys[Fold(keyPath)][Fold(name)] = Value{type, name, data};
}

void DeleteRegistryValue(const std::u16string& keyPath, const std::u16string& name) {
  RegistryState& state = State();
  std::lock_guard guard(state.lock);
  auto key = state.keys.find(Fold(keyPath));
  // The key stays even when its last value goes, so it can still be opened.
  if (key != state.keys.end()) key->second.erase(Fold(name));
}

void CreateRegistryKey(const std::u16string& keyPath) {
  RegistryState& state = State();
  std::lock_guard guard(state.lock);
  // The lookup alone inserts an empty key; the values of an existing key are kept. Parent paths
  // are not created.
  state.keys[Fold(keyPath)];
}

void ClearRegistry() {
  RegistryState& state = State();
  std::lock_guard guard(state.lock);
  state.keys.clear();
}

namespace internal {
void ResetRegistry() { ClearRegistry(); }
// Frees the record that OpenKey allocated. The cast must name that type, as deleting through void*
// would not run the string's destructor.
void ReleaseKeyHandle(void* key) { delete static_cast<OpenKeyRecord*>(key); }
}  // namespace internal

}  // namespace plat::host

namespace plat {

NtStatus OpenKey(Handle* key, const UnicodeString* path, std::uint32_t access) {
  host::internal::CheckCaller("OpenKey", Irql::Passive);
  if ((access & kKeyQueryValue) == 0) return kStatusAccessDenied;
  std::u16string folded = host::Fold(host::FromUnicodeString(path));
  {
    host::RegistryState& state = host::State();
    std::lock_guard guard(state.lock);
    if (state.keys.count(folded) == 0) return kStatusObjectNameNotFound;
  }
  auto* record = new host::OpenKeyRecord{std::move(folded)};
  *key = host::internal::AddHandle(host::internal::HandleKind::Key, record);
  return kStatusSuccess;
}

NtStatus QueryValueFull(Handle key, const UnicodeString* valueName, void* buffer, std::uint32_t length,
                        std::uint32_t* resultLength) {
  host::internal::CheckCaller("QueryValueFull", Irql::Passive);
  auto* record = static_cast<host::OpenKeyRecord*>(host::internal::LookupHandle(key, host::internal::HandleKind::Key));
  if (record == nullptr) return kStatusInvalidHandle;
  // Copied under the lock, so the output below can be built after it is released, whatever happens
  // to the entry.
  host::Value value;
  {
    host::RegistryState& state = host::State();
    std::lock_guard guard(state.lock);
    auto found = state.keys.find(record->foldedPath);
    if (found == state.keys.end()) return kStatusObjectNameNotFound;  // deleted since it was opened
    auto entry = found->second.find(host::Fold(host::FromUnicodeString(valueName)));
    if (entry == found->second.end()) return kStatusObjectNameNotFound;
    value = entry->second;
  }
  const std::uint32_t nameBytes = static_cast<std::uint32_t>(value.name.size() * sizeof(char16_t));
  const std::uint32_t nameEnd = static_cast<std::uint32_t>(offsetof(KeyValueFullInformation, Name)) + nameBytes;
  // Rounds the end of the name up to a multiple of 8. If Name starts at byte 20, a three-character
  // name ends at 26, the data starts at 32, and 4 bytes of data make needed 36.
  const std::uint32_t dataOffset = (nameEnd + host::kDataAlignment - 1) / host::kDataAlignment * host::kDataAlignment;
  const std::uint32_t dataLength = static_cast<std::uint32_t>(value.data.size());
  const std::uint32_t needed = dataOffset + dataLength;
  // Set before the size check, so a caller can pass a null buffer to learn the size and then call
  // again.
  if (resultLength != nullptr) *resultLength = needed;
  if (buffer == nullptr || length < needed) return kStatusBufferTooSmall;

  auto* bytes = static_cast<std::uint8_t*>(buffer);
  KeyValueFullInformation header{};
  header.TitleIndex = 0;
  header.Type = value.type;
  header.DataOffset = dataOffset;
  header.DataLength = dataLength;
  header.NameLength = nameBytes;
  // Copies only the fields before Name. Going through memcpy also means that the caller's buffer
  // need not be aligned for the structure.
  std::memcpy(bytes, &header, offsetof(KeyValueFullInformation, Name));
  if (nameBytes != 0) std::memcpy(bytes + offsetof(KeyValueFullInformation, Name), value.name.data(), nameBytes);  // NOLINT(bugprone-not-null-terminated-result): the name is counted by NameLength, not terminated
  // Clears the gap before the data, so no stale bytes of the buffer pass for output.
  std::memset(bytes + nameEnd, 0, dataOffset - nameEnd);
  if (dataLength != 0) std::memcpy(bytes + dataOffset, value.data.data(), dataLength);
  return kStatusSuccess;
}

}  // namespace plat
