#include "kernel/memory_map.h"
#include "machine/ee/dmac.h"

#include <unordered_set>

#include "kernel/kernel.h"
#include "kernel/registers.h"

namespace machine {

namespace {
constexpr std::uint32_t kStatChannel2 = 1u << 2;
}

std::uint64_t Dmac::read(std::uint32_t addr, int) {
  switch (addr) {
    case D2_CHCR:
    case D2_MADR:
    case D2_QWC:
    case D2_TADR:
      complete();  // the program observes the channel
      return addr == D2_CHCR ? d2_chcr_ : addr == D2_MADR ? d2_madr_ : addr == D2_QWC ? d2_qwc_ : d2_tadr_;
    case D5_CHCR: return d5_chcr_;
    case D_CTRL: return d_ctrl_;
    case D_STAT: return d_stat_;
    case D_PCR: return d_pcr_;
    case D_SQWC: return d_sqwc_;
    case D_RBSR: return d_rbsr_;
    case D_RBOR: return d_rbor_;
  }
  faults_.fault("read of unknown DMA controller register " + hex(addr));
}

void Dmac::write(std::uint32_t addr, std::uint64_t value64, int) {
  auto value = static_cast<std::uint32_t>(value64);
  if (addr >= D2_CHCR && addr <= D2_TADR && busy()) {
    // Writing a channel's registers while it runs is undefined on the
    // console; the program must wait for STR to clear first.
    faults_.fault("DMA channel 2 register " + hex(addr) + " written while a transfer is in flight");
  }
  switch (addr) {
    case D2_CHCR:
      d2_chcr_ = value;
      if (value & CHCR_STR) start();
      return;
    case D2_MADR: d2_madr_ = value; return;
    case D2_QWC: d2_qwc_ = value & 0xffff; return;
    case D2_TADR: d2_tadr_ = value; return;
    case D5_CHCR: d5_chcr_ = value; return;
    case D_CTRL: d_ctrl_ = value; return;
    case D_STAT:
      // Status bits (0-15) clear when written with 1; mask bits (16-31)
      // toggle when written with 1.
      d_stat_ = (d_stat_ & ~(value & 0xffffu)) ^ (value & 0xffff0000u);
      return;
    case D_PCR: d_pcr_ = value; return;
    case D_SQWC: d_sqwc_ = value; return;
    case D_RBSR: d_rbsr_ = value; return;
    case D_RBOR: d_rbor_ = value; return;
  }
  faults_.fault("write to unknown DMA controller register " + hex(addr));
}

void Dmac::sif0_done() {
  d5_chcr_ &= ~0x100u;
  d_stat_ |= 1u << DMAC_SIF0;
  interrupts_.raise(DMAC_SIF0);
}

void Dmac::sif0_data_done() {
  d_stat_ |= 1u << DMAC_SIF0;
  interrupts_.raise(DMAC_SIF0);
}

void Dmac::start() {
  if (!(d_ctrl_ & 1)) faults_.fault("DMA channel 2 started while the DMA controller is disabled (D_CTRL bit 0 is 0)");
  if (!(d2_chcr_ & CHCR_DIR)) faults_.fault("DMA channel 2 started in the from-GIF direction (D2_CHCR DIR is 0)");
  if (!flushed_)
    faults_.fault("DMA channel 2 started without a data-cache write-back (FlushCache) since the previous start");
  flushed_ = false;
  ++transfers_;
  if (observer_) {
    const bool chain = ((d2_chcr_ >> 2) & 3) == 1;
    observer_->dma_start(kDmaGif, transfers_, chain ? d2_tadr_ : d2_madr_, chain ? 0 : std::uint64_t{d2_qwc_} * 16,
                         chain);
  }
}

void Dmac::complete() {
  if (!busy()) return;
  const std::uint64_t before = quadwords_;
  if (((d2_chcr_ >> 2) & 3) == 1)
    run_chain();
  else {
    send(d2_madr_, d2_qwc_);
    d2_madr_ += d2_qwc_ * 16;
    d2_qwc_ = 0;
  }
  d2_chcr_ &= ~CHCR_STR;
  if (observer_) {
    observer_->dma_end(kDmaGif, transfers_, (quadwords_ - before) * 16);
    gif_.gif_transfer_end(transfers_);
  }
  d_stat_ |= kStatChannel2;
  interrupts_.raise(2);  // taken if a handler is enabled
}

void Dmac::send(std::uint32_t addr, std::uint32_t qwc) {
  if (qwc == 0) return;
  if (addr % 16 != 0) faults_.fault("DMA channel 2 address " + hex(addr) + " is not quadword aligned");
  if (!memory_.readable(addr, std::size_t{qwc} * 16))
    faults_.fault("DMA channel 2 reads " + std::to_string(qwc) + " quadwords at " + hex(addr) + ", outside EE memory");
  quadwords_ += qwc;
  gif_.gif_transfer(memory_.view(addr), qwc);
}

// Source-chain mode: follows DMA tags from D2_TADR. The tags themselves are
// not passed to the GIF. Nothing the tags lie in can change while the chain
// runs, so a tag reached a second time means a chain that never ends, and no
// chain that ends moves more than EE memory holds: both are faults, named at
// once rather than after minutes of sending.
void Dmac::run_chain() {
  constexpr std::uint64_t kEeMemoryQwords = EE_RAM_SIZE / 16;
  const std::uint32_t first = d2_tadr_;
  std::unordered_set<std::uint32_t> visited;
  std::uint64_t moved = 0;  // quadwords read: tags and data
  for (;;) {
    std::uint32_t tadr = d2_tadr_;
    if (tadr % 16 != 0 || !memory_.readable(tadr, 16))
      faults_.fault("DMA channel 2 chain tag address " + hex(tadr) + " is outside EE memory");
    if (!visited.insert(tadr).second)
      faults_.fault("DMA channel 2 chain reaches its tag at " + hex(tadr) +
                    " a second time with nothing changed: the chain never ends");
    std::uint64_t tag;
    memory_.read(&tag, tadr, 8);
    auto qwc = static_cast<std::uint32_t>(tag & 0xffff);
    auto id = static_cast<unsigned>((tag >> 28) & 7);
    auto addr = static_cast<std::uint32_t>((tag >> 32) & 0x7fffffff);
    moved += 1 + qwc;
    if (moved > kEeMemoryQwords)
      faults_.fault("DMA channel 2 chain from " + hex(first) +
                    " moves more than the 32 MiB EE memory holds (at the tag at " + hex(tadr) + ")");
    switch (id) {
      case 0:  // refe: data at addr, then end
        send(addr, qwc);
        return;
      case 1:  // cnt: data follows the tag, next tag after it
        send(tadr + 16, qwc);
        d2_tadr_ = tadr + 16 + qwc * 16;
        break;
      case 2:  // next: data follows the tag, next tag at addr
        send(tadr + 16, qwc);
        d2_tadr_ = addr;
        break;
      case 3:  // ref: data at addr, next tag follows this one
      case 4:  // refs: as ref (no stall control here)
        send(addr, qwc);
        d2_tadr_ = tadr + 16;
        break;
      case 7:  // end: data follows the tag, then end
        send(tadr + 16, qwc);
        return;
      default:
        faults_.fault("DMA channel 2 chain tag " + hex(tag) + " at " + hex(tadr) + " has an unsupported ID " +
                      std::to_string(id));
    }
  }
}

}  // namespace machine
