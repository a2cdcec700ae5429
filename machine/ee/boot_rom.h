// The console's boot ROM, as far as the program reads it: the region letter
// of the ROM version string ('E' on a PAL console).
#pragma once
#include "kernel/registers.h"
#include "machine/bus.h"

namespace machine {

class BootRom : public BusDevice {
 public:
  static constexpr std::uint32_t kBase = 0x1fc00000, kSize = 0x400000;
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
