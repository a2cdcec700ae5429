/*
 * Keeps device ranges in the order they were mapped. find returns the first range that holds the
 * address and faults on a misaligned access or an unmapped address. read and write pass the access
 * to that device and record it in the trace.
 */
#include "machine/bus.h"

namespace machine {

void Bus::map(std::uint32_t base, std::uint32_t size, BusDevice* device) {
  ranges_.push_back({base, size, device});
}

BusDevice* Bus::find(std::uint32_t addr, int width, bool write) {
  for (const Range& r : ranges_)
    if (addr - r.base < r.size) {
      if (addr % width != 0)
        faults_.fault("misaligned " + std::to_string(width * 8) + "-bit register " +
                      (write ? "write to " : "read of ") + hex(addr));
      return r.device;
    }
  faults_.fault(std::string(write ? "write to" : "read of") + " unmapped register address " + hex(addr));
}

std::uint64_t Bus::read(std::uint32_t addr, int width) {
  std::uint64_t v = find(addr, width, false)->read(addr, width);
  record(false, width, addr, v);
  return v;
}

void Bus::write(std::uint32_t addr, std::uint64_t value, int width) {
  BusDevice* d = find(addr, width, true);
  // A write is traced before the device acts on it; a read is traced after it, so that its value
  // can be recorded.
  record(true, width, addr, value);
  d->write(addr, value, width);
}

}  // namespace machine
