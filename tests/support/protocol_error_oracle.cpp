#include "tests/support/protocol_error_oracle.h"

#include <gtest/gtest.h>

#include <mutex>

#include "sim/emulator_device.h"

namespace usbdisp::testing {

namespace {

struct OracleState {
  std::mutex mutex;
  int openScopes = 0;
  std::vector<std::string> kept;  // complaints received inside scopes, this test
};

OracleState& State() {
  static OracleState state;
  return state;
}

void OnComplaints(const std::vector<std::string>& complaints) {
  OracleState& state = State();
  {
    std::lock_guard lock(state.mutex);
    if (state.openScopes > 0) {
      state.kept.insert(state.kept.end(), complaints.begin(), complaints.end());
      return;
    }
  }
  for (const std::string& complaint : complaints) {
    ADD_FAILURE() << "the adapter recorded a " << complaint;
  }
}

// Each test starts with nothing kept from the one before. Scopes close with
// the objects that opened them; one a program opens for all its tests (a
// harness that sends bad bytes throughout) stays open.
class ProtocolErrorListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    OracleState& state = State();
    std::lock_guard lock(state.mutex);
    state.kept.clear();
  }
};

// Runs before main in every program that links the oracle.
const bool kInstalled = [] {
  sim::SetProtocolErrorSink(OnComplaints);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ProtocolErrorListener);
  return true;
}();

}  // namespace

BadBytesOnPurpose::BadBytesOnPurpose() {
  OracleState& state = State();
  std::lock_guard lock(state.mutex);
  ++state.openScopes;
  first_ = state.kept.size();
}

BadBytesOnPurpose::~BadBytesOnPurpose() {
  OracleState& state = State();
  std::lock_guard lock(state.mutex);
  --state.openScopes;
}

std::vector<std::string> BadBytesOnPurpose::Complaints() const {
  OracleState& state = State();
  std::lock_guard lock(state.mutex);
  if (first_ >= state.kept.size()) return {};  // a new test cleared them
  return {state.kept.begin() + static_cast<std::ptrdiff_t>(first_), state.kept.end()};
}

}  // namespace usbdisp::testing
