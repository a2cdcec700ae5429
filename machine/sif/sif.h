// The SIF: the link between the EE and the IOP.
//
// EE to IOP: SifSetDma copies the program's transfer records at once and
// queues them; they run in submission order at the next safe point, each
// copying EE memory into IOP memory. A record with attribute 0x44 carries a
// command packet, which the IOP's command layer takes once it has landed.
//
// IOP to EE: DMAC channel 5 (SIF0). The IOP queues its packets (with any
// extra data) and plain write-backs; while the channel is armed
// (SifSetDChain) the next packet is written into the EE receive area, after
// its extra data, and the channel disarms and raises its interrupt. The
// channel stores whole quadwords at quadword addresses.
//
// The SIF registers: 2 (IOP command receive address), 4 (status flags,
// cleared by writing a flag) and the system registers 0x80000000-0x80000002.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "kernel/kernel.h"

namespace machine {

class Machine;
class Iop;

class Sif {
 public:
  explicit Sif(Machine& machine) : machine_(machine) {}
  void attach(Iop& iop) { iop_ = &iop; }

  // --- The kernel's services ---------------------------------------------
  u32 set_dma(const SifDmaTransfer* records, s32 count);  // transfer id, 0 when refused
  s32 dma_stat(u32 id) const;                               // negative once done
  void stop_dma();
  void set_dchain();
  void set_reg(u32 reg, u32 value);
  u32 get_reg(u32 reg) const;

  // The DMA queue refuses every submission while set (tests).
  void set_refusing(bool refusing) { refusing_ = refusing; }

  // --- The IOP side ------------------------------------------------------
  void iop_set_flags(u32 flags) { status_ |= flags; }
  void iop_set_recv_addr(u32 addr) { iop_recv_addr_ = addr; }
  // Queues a packet for the EE receive area at ee_dest, with extra data
  // written at extra_dest first.
  void send_to_ee(u32 ee_dest, std::vector<std::uint8_t> packet, u32 extra_dest = 0,
                  std::vector<std::uint8_t> extra = {});
  // Queues a plain transfer into EE memory. Its end raises the channel's
  // interrupt too but leaves the channel armed, and the receive area shows
  // no packet (size byte 0).
  void write_to_ee(u32 ee_dest, std::vector<std::uint8_t> bytes);

  // Runs queued work; called at safe points.
  void progress();
  bool has_work() const { return !to_iop_.empty() || (!to_ee_.empty() && channel_ready()); }

  // Every record the program submitted, in order (tests).
  const std::vector<SifDmaTransfer>& records() const { return records_; }
  void clear_records() { records_.clear(); }

 private:
  struct ToIop {
    u32 id;
    SifDmaTransfer record;
  };
  struct ToEe {
    u32 dest;
    std::vector<std::uint8_t> bytes;
    bool packet;     // a packet for the receive area: the channel disarms
    bool interrupt;  // the end raises the channel's interrupt
  };
  bool channel_ready() const;
  void run_to_iop(const ToIop& t);
  void run_to_ee(ToEe& t);

  Machine& machine_;
  Iop* iop_ = nullptr;
  std::deque<ToIop> to_iop_;
  std::deque<ToEe> to_ee_;
  u32 next_id_ = 1;
  bool refusing_ = false;
  bool running_ = false;
  u32 iop_recv_addr_ = 0;
  u32 status_ = 0;
  std::map<u32, u32> system_regs_;
  std::vector<SifDmaTransfer> records_;
};

}  // namespace machine
