// The register bus: routes the program's memory-mapped register accesses to
// the devices and keeps a trace of them that tests can read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/hex.h"
#include "machine/ports/fault_reporter.h"

namespace machine {

class BusDevice {
 public:
  virtual ~BusDevice() = default;
  virtual const char* name() const = 0;
  // addr is the full physical address; width is 1, 4 or 8 bytes.
  virtual std::uint64_t read(std::uint32_t addr, int width) = 0;
  virtual void write(std::uint32_t addr, std::uint64_t value, int width) = 0;
};

// One entry of the trace: a register access, or (width 0) a kernel call or
// VU0 control-register write with its arguments, such as "SetGsCrt(1, 3, 1)"
// ("in handler: iSignalSema(2)" when an interrupt handler made it).
struct BusAccess {
  bool write;
  int width;
  std::uint32_t addr;
  std::uint64_t value;
  std::string call = {};
  bool operator==(const BusAccess&) const = default;
};

class Bus {
 public:
  explicit Bus(FaultReporter& faults) : faults_(faults) {}
  void map(std::uint32_t base, std::uint32_t size, BusDevice* device);

  std::uint64_t read(std::uint32_t addr, int width);
  void write(std::uint32_t addr, std::uint64_t value, int width);

  // Tracing records every access whose address lies in [lo, hi) and, with
  // `calls`, every kernel call, in the order the program made them.
  void trace(std::uint32_t lo = 0, std::uint32_t hi = 0xffffffff, bool calls = false) {
    tracing_ = true;
    tracing_calls_ = calls;
    trace_lo_ = lo;
    trace_hi_ = hi;
    trace_.clear();
  }
  void stop_trace() { tracing_ = tracing_calls_ = false; }
  bool tracing_calls() const { return tracing_calls_; }
  void record_call(std::string call) {
    if (tracing_calls_) trace_.push_back({false, 0, 0, 0, std::move(call)});
  }
  const std::vector<BusAccess>& traced() const { return trace_; }

 private:
  struct Range {
    std::uint32_t base, size;
    BusDevice* device;
  };
  BusDevice* find(std::uint32_t addr, int width, bool write);
  void record(bool write, int width, std::uint32_t addr, std::uint64_t value) {
    if (tracing_ && addr >= trace_lo_ && addr < trace_hi_) trace_.push_back({write, width, addr, value});
  }

  FaultReporter& faults_;
  std::vector<Range> ranges_;
  bool tracing_ = false;
  bool tracing_calls_ = false;
  std::uint32_t trace_lo_ = 0, trace_hi_ = 0;
  std::vector<BusAccess> trace_;
};

}  // namespace machine
