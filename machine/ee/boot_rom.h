// The console's boot ROM, as far as the program reads it: the region letter
// of the ROM version string ('E' on a PAL console).
#pragma once
#include "kernel/memory_map.h"
#include "kernel/registers.h"
#include "machine/bus.h"

namespace machine {

class BootRom : public BusDevice {
 public:
  static constexpr std::uint32_t kBase = BOOT_ROM_BASE, kSize = BOOT_ROM_SIZE;
  explicit BootRom(char region) : region_(region) {}
  const char* name() const override { return "boot ROM"; }
  std::uint64_t read(std::uint32_t addr, int width) override {
    return addr == BOOT_ROM_REGION && width == 1 ? static_cast<std::uint8_t>(region_) : 0;
  }
  void write(std::uint32_t, std::uint64_t, int) override {}

 private:
  char region_;
};

}  // namespace machine
