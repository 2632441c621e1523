// A fixture that resets the host around each test and records verifier
// faults instead of aborting.
#pragma once
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace plat::test {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::ResetHost();
    host::SetVerifierHandler([this](const std::string& message) {
      std::lock_guard guard(faultLock_);
      faults_.push_back(message);
    });
    poolBlocksAtStart_ = host::PoolBlocksInUse();
  }
  void TearDown() override {
    host::ResetHost();
    host::ClearAllocationFaults();
  }

  std::vector<std::string> Faults() {
    std::lock_guard guard(faultLock_);
    return faults_;
  }
  void ClearFaults() {
    std::lock_guard guard(faultLock_);
    faults_.clear();
  }
  // True when exactly one fault was reported and it mentions `text`.
  ::testing::AssertionResult OneFaultMentioning(const std::string& text) {
    const std::vector<std::string> faults = Faults();
    if (faults.size() != 1) {
      auto result = ::testing::AssertionFailure() << faults.size() << " faults:";
      for (const std::string& fault : faults) result << " [" << fault << "]";
      return result;
    }
    if (faults[0].find(text) == std::string::npos) {
      return ::testing::AssertionFailure() << "fault [" << faults[0] << "] does not mention '" << text << "'";
    }
    return ::testing::AssertionSuccess();
  }

  std::size_t poolBlocksAtStart_ = 0;

 private:
  std::mutex faultLock_;
  std::vector<std::string> faults_;
};

}  // namespace plat::test
