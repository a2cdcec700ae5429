/*
 * Hands out first-fit blocks rounded up to 16 bytes, kept in a map from address to size and so
 * sorted by address, and finds the block that holds an address.
 */
#include "machine/iop/heap.h"

namespace machine {

std::uint32_t IopHeap::alloc(std::uint32_t size) {
  if (size == 0 || size > end_ - base_) return 0;
  const std::uint32_t rounded = (size + 15) & ~15u;
  std::uint32_t at = base_;
  for (const auto& [addr, len] : blocks_) {
    // The gap from at up to this block fits the rounded size, so take it; otherwise the search
    // goes on from this block's end.
    if (addr - at >= rounded) break;
    at = addr + len;
  }
  if (end_ - at < rounded) return 0;
  blocks_[at] = rounded;
  return at;
}

bool IopHeap::free(std::uint32_t addr) { return blocks_.erase(addr) != 0; }

std::optional<IopHeap::Block> IopHeap::block_at(std::uint32_t addr) const {
  auto it = blocks_.upper_bound(addr);
  if (it == blocks_.begin()) return std::nullopt;
  --it;
  if (addr - it->first >= it->second) return std::nullopt;
  return Block{it->first, it->second};
}

}  // namespace machine
