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
#include <optional>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "machine/clock.h"
#include "machine/ports/ee_memory_port.h"
#include "machine/ports/fault_reporter.h"
#include "machine/ports/iop_port.h"
#include "machine/ports/sif0_channel.h"
#include "machine/ports/sif_port.h"
#include "machine/trace/observer.h"

namespace machine {

class Sif : public SifPort {
 public:
  // The SIF reads and writes EE memory, drives DMAC channel 5 into it and
  // reports faults to the board; the IOP end is attached once the IOP is
  // built.
  Sif(FaultReporter& faults, const Clock& clock, Sif0Channel& sif0, EeMemoryPort& ee_memory)
      : faults_(faults), clock_(clock), sif0_(sif0), ee_memory_(ee_memory) {}
  void attach(IopPort& iop) { iop_ = &iop; }
  void observe(Observer* observer) { observer_ = observer; }

  // --- The kernel's services ---------------------------------------------
  u32 set_dma(const SifDmaTransfer* records, s32 count);  // transfer id, 0 when refused
  s32 dma_stat(u32 id) const;                               // negative once done
  void stop_dma();
  void set_dchain();
  void set_reg(u32 reg, u32 value);
  u32 get_reg(u32 reg) const;

  // The DMA queue refuses every submission while set (tests).
  void set_refusing(bool refusing) { refusing_ = refusing; }

  // --- What the program waits for, for the machine's messages ------------
  // A read that the program repeats while it waits: SifGetReg(reg), or
  // SifDmaStat(id) with transfer true.
  void note_poll(u32 what, bool transfer);
  // The start-up handshake is done when the program has set system
  // register 0x80000002, the last step of its RPC layer's start.
  bool handshake_done() const { return get_reg(0x80000002u) != 0; }
  // What the program polled since since_ns of machine time, where the
  // start-up handshake stands, and what keeps the IOP from answering:
  // "" when there is nothing to say.
  std::string wait_report(std::uint64_t since_ns) const;
  // Where an unfinished start-up handshake stands and why.
  std::string handshake_report() const;

  // --- The IOP side ------------------------------------------------------
  void iop_set_flags(u32 flags) override { status_ |= flags; }
  void iop_set_recv_addr(u32 addr) override { iop_recv_addr_ = addr; }
  void send_to_ee(u32 ee_dest, std::vector<std::uint8_t> packet, u32 extra_dest,
                  std::vector<std::uint8_t> extra) override;
  // A plain transfer's end raises the channel's interrupt too but leaves
  // the channel armed, and the receive area shows no packet (size byte 0).
  void write_to_ee(u32 ee_dest, std::vector<std::uint8_t> bytes) override;

  // There is queued work to run at the next safe point (the board asks at
  // every one, so this is a flag kept up to date).
  bool work_due() const { return work_due_; }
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
  std::string silent_iop() const;  // "; the IOP does not answer", or ""
  void run_to_iop(const ToIop& t);
  void run_to_ee(ToEe& t);

  void note_work() { work_due_ = has_work(); }

  FaultReporter& faults_;
  const Clock& clock_;
  Sif0Channel& sif0_;
  EeMemoryPort& ee_memory_;
  IopPort* iop_ = nullptr;
  Observer* observer_ = nullptr;
  bool work_due_ = false;
  std::deque<ToIop> to_iop_;
  std::deque<ToEe> to_ee_;
  u32 next_id_ = 1;
  bool refusing_ = false;
  bool running_ = false;
  u32 iop_recv_addr_ = 0;
  u32 status_ = 0;
  // The kernel's table of system registers (0x80000000 up): a program
  // cannot grow it past these.
  static constexpr u32 kSystemRegisters = 32;
  std::map<u32, u32> system_regs_;
  std::vector<SifDmaTransfer> records_;
  bool used_ = false;
  struct Poll {
    u32 what;
    bool transfer;
    std::uint64_t at_ns;
  };
  std::optional<Poll> poll_;
  u32 refused_ = 0;  // submissions the queue refused
  // The first bytes of the last command packet the program submitted, and
  // whether the queue refused it.
  std::vector<std::uint8_t> last_command_;
  bool last_command_refused_ = false;
  bool rpc_start_sent_ = false;  // the program has submitted its RPC layer's start
};

}  // namespace machine
