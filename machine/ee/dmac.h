// The DMA controller: its global registers, channel 2 (GIF) in normal and
// chain mode, and the status register of channel 5 (SIF0).
//
// A channel-2 transfer reads its memory as late as the program can rely on:
// when the program next looks at the channel (any channel-2 register), when
// it starts the next transfer, or when a vertical blank passes. A program
// that rewrites a packet while its transfer is in flight therefore sends the
// rewritten data, as it could on the console.
#pragma once
#include <cstdint>

#include "kernel/registers.h"
#include "machine/bus.h"
#include "machine/ports/ee_memory_port.h"
#include "machine/ports/fault_reporter.h"
#include "machine/ports/gif_path.h"
#include "machine/ports/interrupt_line.h"
#include "machine/ports/sif0_channel.h"
#include "machine/trace/observer.h"

namespace machine {

class Dmac : public BusDevice, public Sif0Channel {
 public:
  // Faults go to the board, channel interrupts to the DMAC's line into the
  // INTC and channel 2's quadwords to the GS's DMA input; channel 2 reads
  // EE memory through `memory`.
  Dmac(FaultReporter& faults, InterruptLine& interrupts, GifPath& gif, const EeMemoryPort& memory)
      : faults_(faults), interrupts_(interrupts), gif_(gif), memory_(memory) {}

  const char* name() const override { return "DMAC"; }
  std::uint64_t read(std::uint32_t addr, int width) override;
  void write(std::uint32_t addr, std::uint64_t value, int width) override;

  // Data cache written back (FlushCache / iFlushCache).
  void cache_flushed() { flushed_ = true; }
  bool cache_written_back() const { return flushed_; }
  // Runs a started channel-2 transfer to its end.
  void complete();
  bool busy() const { return d2_chcr_ & CHCR_STR; }

  // Channel 5 (SIF0), driven by the SIF.
  void arm_sif0() override { d5_chcr_ |= CHCR_STR; }
  void disarm_sif0() override { d5_chcr_ &= ~0x100u; }
  bool sif0_armed() const override { return d5_chcr_ & CHCR_STR; }
  void sif0_done() override;
  void sif0_data_done() override;

  std::uint64_t transfers() const { return transfers_; }
  void observe(Observer* observer) { observer_ = observer; }
  std::uint64_t quadwords() const { return quadwords_; }

 private:
  void start();
  void send(std::uint32_t addr, std::uint32_t qwc);
  void run_chain();

  FaultReporter& faults_;
  InterruptLine& interrupts_;
  GifPath& gif_;
  const EeMemoryPort& memory_;
  std::uint32_t d2_chcr_ = 0, d2_madr_ = 0, d2_qwc_ = 0, d2_tadr_ = 0;
  std::uint32_t d5_chcr_ = 0;
  std::uint32_t d_ctrl_ = 0, d_stat_ = 0, d_pcr_ = 0, d_sqwc_ = 0, d_rbsr_ = 0, d_rbor_ = 0;
  bool flushed_ = false;
  std::uint64_t transfers_ = 0, quadwords_ = 0;
  Observer* observer_ = nullptr;
};

}  // namespace machine
