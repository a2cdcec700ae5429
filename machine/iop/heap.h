// The IOP heap: first-fit blocks in 16-byte units between the heap base and
// the end of IOP memory.
#pragma once
#include <cstdint>
#include <map>
#include <optional>

namespace machine {

class IopHeap {
 public:
  IopHeap(std::uint32_t base, std::uint32_t end) : base_(base), end_(end) {}

  // Address of a new block of size bytes; 0 when there is no room (or size 0).
  std::uint32_t alloc(std::uint32_t size);
  // False when addr is not the start of a block.
  bool free(std::uint32_t addr);
  void clear() { blocks_.clear(); }

  struct Block {
    std::uint32_t addr, size;
  };
  // The block that holds addr.
  std::optional<Block> block_at(std::uint32_t addr) const;
  std::size_t blocks() const { return blocks_.size(); }

 private:
  std::uint32_t base_, end_;
  std::map<std::uint32_t, std::uint32_t> blocks_;  // address -> size
};

}  // namespace machine
