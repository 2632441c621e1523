// A scripted stand-in for the adapter's register file, I2C controller and
// EDID reader, on sim's scripted USB device. It decodes the register-write,
// register-read and EDID packets on its own and answers reads on the reply
// endpoint; the I2C controller's answers (acknowledges, busy status, failed
// reads) follow the script the test sets.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <span>
#include <vector>

#include "sim/scripted_device.h"

namespace usbdisp::test {

// One step on the I2C bus, as decoded from the controller's command writes.
struct BusOp {
  enum Kind : std::uint8_t { Start, Transmit, TransmitStop, Stop, ReceiveAck, ReceiveLast, Unknown };
  Kind kind;
  std::uint8_t byte;  // address or data byte for Start/Transmit*, command byte for Unknown
  bool operator==(const BusOp&) const = default;
};
std::ostream& operator<<(std::ostream& out, const BusOp& op);

inline BusOp StartOp(std::uint8_t address) { return {BusOp::Start, address}; }
inline BusOp SendOp(std::uint8_t byte) { return {BusOp::Transmit, byte}; }
inline BusOp SendStopOp(std::uint8_t byte) { return {BusOp::TransmitStop, byte}; }
inline BusOp StopOp() { return {BusOp::Stop, 0}; }
inline BusOp ReceiveOp() { return {BusOp::ReceiveAck, 0}; }
inline BusOp ReceiveLastOp() { return {BusOp::ReceiveLast, 0}; }

struct RegisterWrite {
  std::uint16_t address;
  std::uint8_t value;
  bool operator==(const RegisterWrite&) const = default;
};
std::ostream& operator<<(std::ostream& out, const RegisterWrite& write);

class ScriptedAdapter {
 public:
  ScriptedAdapter();
  sim::UsbDeviceModel& Model() { return device_; }
  sim::ScriptedDevice& Device() { return device_; }

  // ---- Script
  // After `skip` address phases (starts) carrying `address`,
  // the next `count` are not acknowledged; a negative count refuses all.
  void RefuseAddress(std::uint8_t address, int count, int skip = 0);
  // Transmitted data bytes (not address phases) after the next `accepted`
  // ones are not acknowledged; a negative number accepts all again.
  void RefuseDataAfter(int accepted);
  // After each transfer, this many status reads still show TransferInProgress.
  void SetBusyReads(int reads);
  // A refused acknowledge still reads as refused on this many status reads,
  // then reads as acknowledged (a slow device).
  void SetNoAcknowledgeReads(int reads);
  // Status reads (1 = the next one) that fail on the USB side (stall).
  void FailStatusRead(int number);
  // Data register reads (1 = the next one) that fail on the USB side.
  void FailDataRead(int number);
  // Bytes handed out by receives, in order; 0xFF once they run out.
  void SetReceiveBytes(std::vector<std::uint8_t> bytes);
  // Answer to each EDID command (cut to what the driver reads); empty makes
  // the answer stall.
  void SetEdidReply(std::vector<std::uint8_t> reply);
  // Any register's value (GPIO port and others) as register reads see it.
  void SetRegister(std::uint16_t address, std::uint8_t value);

  // ---- What happened
  std::vector<BusOp> Ops() const;
  std::vector<RegisterWrite> Writes() const;
  int StatusReads() const;
  int DataReads() const;
  int EdidCommands() const;
  std::uint8_t Register(std::uint16_t address) const;
  void ClearHistory();

 private:
  sim::TransferOutcome OnOut(std::uint8_t endpoint, std::span<const std::uint8_t> data);
  void OnRegisterWrite(std::uint16_t address, std::uint8_t value);
  void OnRegisterRead(std::uint16_t address);
  void OnI2cCommand(std::uint8_t command);

  sim::ScriptedDevice device_;
  mutable std::mutex mutex_;
  std::map<std::uint16_t, std::uint8_t> registers_;
  struct Refusal {
    int skip;
    int count;
  };
  std::map<std::uint8_t, Refusal> refusedAddresses_;
  int dataAcceptedLeft_ = -1;
  int busyReads_ = 0;
  int noAcknowledgeReads_ = -1;  // negative: stays refused
  std::vector<int> failStatusReads_;
  std::vector<int> failDataReads_;
  std::vector<std::uint8_t> receiveBytes_;
  std::size_t receiveIndex_ = 0;
  std::vector<std::uint8_t> edidReply_;
  // Controller state after the last command.
  int busyLeft_ = 0;
  bool noAcknowledge_ = false;
  int noAcknowledgeLeft_ = 0;
  std::uint8_t received_ = 0;
  // History.
  std::vector<BusOp> ops_;
  std::vector<RegisterWrite> writes_;
  int statusReads_ = 0;
  int dataReads_ = 0;
  int edidCommands_ = 0;
};

}  // namespace usbdisp::test
