// The adapter's complaints are failures. Every test program links the
// oracle: a GoogleTest listener installs a protocol-error sink (see
// sim/emulator_device.h) that fails the running test with the adapter's
// texts whenever the driver made the emulated adapter record a protocol
// error (an address past frame memory, a clipped rectangle, a bad header,
// an unknown opcode). A test that sends bad bytes on purpose opens a
// BadBytesOnPurpose scope for the part that does.
#pragma once
#include <string>
#include <vector>

namespace usbdisp::testing {

// While one is open, the adapter's protocol errors are kept instead of
// failing the test; they can be looked at through Complaints().
class BadBytesOnPurpose {
 public:
  BadBytesOnPurpose();
  ~BadBytesOnPurpose();
  BadBytesOnPurpose(const BadBytesOnPurpose&) = delete;
  BadBytesOnPurpose& operator=(const BadBytesOnPurpose&) = delete;

  // The complaints received since this scope was opened.
  std::vector<std::string> Complaints() const;

 private:
  std::size_t first_;
};

}  // namespace usbdisp::testing
