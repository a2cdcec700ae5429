// The RAM of a console executable (EE_RAM_SIZE) that the EE core runs from, and
// EE memory as the DMA controller, the SIF and the IOP see it then (EE
// address a is byte a of the array; the uncached views above
// EE_UNCACHED reach the same bytes). The host build's form of EE memory is
// the process's own (machine/ee/memory.h).
#pragma once
#include <cstdint>
#include <cstring>

#include "kernel/memory_map.h"
#include "machine/ports/ee_memory_port.h"
#include "machine/r5900/core.h"
#include "machine/zeroed_memory.h"

namespace machine {

class EeRam : public EeMemoryPort {
 public:
  static constexpr std::uint32_t kSize = EE_RAM_SIZE;

  EeRam() : bytes_(kSize) {}
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  // The RAM address an EE address names (views folded onto RAM).
  static std::uint32_t physical(std::uint32_t addr) {
    const std::uint32_t view = addr >> 28;
    return view == 2 || view == 3 ? addr & 0x0fffffffu : addr;
  }
  static bool holds(std::uint32_t addr, std::size_t size) {
    addr = physical(addr);
    return addr < kSize && size <= kSize - addr;
  }

  bool readable(std::uint32_t addr, std::size_t size) const override { return holds(addr, size); }
  bool writable(std::uint32_t addr, std::size_t size) const override { return holds(addr, size); }
  void read(void* dest, std::uint32_t addr, std::size_t size) const override {
    std::memcpy(dest, data() + physical(addr), size);
  }
  void write(std::uint32_t addr, const void* src, std::size_t size) override {
    std::memcpy(data() + physical(addr), src, size);
    if (core_) core_->memory_written(physical(addr), static_cast<std::uint32_t>(size));
  }
  // The core that runs from this RAM: code that DMA overwrites is decoded
  // again. Null when none runs.
  void run_by(r5900::Core* core) { core_ = core; }
  const std::uint8_t* view(std::uint32_t addr) const override { return data() + physical(addr); }

 private:
  ZeroedMemory<std::uint8_t> bytes_;
  r5900::Core* core_ = nullptr;
};

}  // namespace machine
