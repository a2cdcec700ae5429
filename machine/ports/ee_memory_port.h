// EE main memory as a DMA path from outside the EE sees it: the SIF reads
// the program's records and writes what the IOP sends back.
#pragma once
#include <cstddef>
#include <cstdint>

namespace machine {

class EeMemoryPort {
 public:
  virtual ~EeMemoryPort() = default;
  // [addr, addr + size) lies in EE memory, and DMA may read it.
  virtual bool readable(std::uint32_t addr, std::size_t size) const = 0;
  // [addr, addr + size) is EE memory that DMA may write.
  virtual bool writable(std::uint32_t addr, std::size_t size) const = 0;
  // Copies raw bytes of a range that is readable.
  virtual void read(void* dest, std::uint32_t addr, std::size_t size) const = 0;
  // Stores bytes into a range that is writable.
  virtual void write(std::uint32_t addr, const void* src, std::size_t size) = 0;
  // Where the bytes of a readable range lie, for a transfer that copies
  // them on (DMA channel 2 to the GIF).
  virtual const std::uint8_t* view(std::uint32_t addr) const = 0;
};

}  // namespace machine
