#include "machine/sif/sif.h"

#include <algorithm>
#include <cstring>

#include "kernel/sif_protocol.h"
#include "machine/hex.h"
#include "machine/ports/packet_words.h"

namespace machine {

u32 Sif::set_dma(const SifDmaTransfer* records, s32 count) {
  used_ = true;
  if (count <= 0) return 0;
  // The command packet it carries, kept to name what the program waits for.
  for (s32 i = 0; i < count && i < 32; ++i)
    if ((records[i].attr & SIF_DMA_COMMAND) == SIF_DMA_COMMAND && records[i].src % 16 == 0 && ee_memory_.readable(records[i].src, 16)) {
      last_command_.resize(std::min<u32>(records[i].size & ~15u, 64));
      ee_memory_.read(last_command_.data(), records[i].src, last_command_.size());
      last_command_refused_ = refusing_;
      rpc_start_sent_ = rpc_start_sent_ || (word_at(last_command_, 8) == SIF_CMD_INIT && word_at(last_command_, 12));
    }
  if (refusing_) {
    ++refused_;
    return 0;
  }
  if (count > 32) faults_.fault("SifSetDma with " + std::to_string(count) + " records (at most 32)");
  // The kernel turns each record into a DMA tag that points at the source:
  // the DMA controller moves whole quadwords from quadword addresses.
  for (s32 i = 0; i < count; ++i)
    if (records[i].src % 16 != 0)
      faults_.fault("SifSetDma record " + std::to_string(i) + " reads EE memory at " + hex(records[i].src) +
                    ", which is not quadword aligned");
  const u32 id = next_id_++;
  for (s32 i = 0; i < count; ++i) {
    to_iop_.push_back({id, records[i]});
    records_.push_back(records[i]);
  }
  work_due_ = true;
  return id;
}

s32 Sif::dma_stat(u32 id) const {
  for (const ToIop& t : to_iop_)
    if (t.id == id) return 1;  // still queued
  return -1;
}

void Sif::stop_dma() {
  to_iop_.clear();
  sif0_.disarm_sif0();
}

void Sif::set_dchain() {
  used_ = true;
  sif0_.arm_sif0();
  note_work();
}

void Sif::set_reg(u32 reg, u32 value) {
  used_ = true;
  if (reg == SIF_REG_STATUS) {
    status_ &= ~value;
  } else if (reg - SIF_SYSREG_IOP_RECV_ADDR < kSystemRegisters) {
    system_regs_[reg] = value;
  } else if (reg != SIF_REG_IOP_RECV_ADDR) {
    faults_.fault("SifSetReg of unknown SIF register " + hex(reg));
  }
}

u32 Sif::get_reg(u32 reg) const {
  if (reg == SIF_REG_IOP_RECV_ADDR) return iop_recv_addr_;
  if (reg == SIF_REG_STATUS) return status_;
  auto it = system_regs_.find(reg);
  return it == system_regs_.end() ? 0 : it->second;
}

void Sif::note_poll(u32 what, bool transfer) {
  used_ = true;
  poll_ = Poll{what, transfer, clock_.now_ns()};
}

std::string Sif::handshake_report() const {
  if (!used_ || handshake_done()) return {};
  std::string where;
  if (!(status_ & SIF_STAT_CMD_READY)) {
    where = "waiting for the IOP's command layer to show ready (flag 0x20000 of SIF register 4)";
  } else if (!rpc_start_sent_) {
    where = "the program has not started its RPC layer";
  } else {
    where = "waiting for software register 0, which the IOP sets in answer to the RPC layer's start";
    if (iop_->ee_recv_addr() == 0)
      where += "; the IOP never learnt where the EE receives (the command layer's start packet, command "
               "0x80000002, never reached it)";
    if (!iop_->rpc_start_seen()) where += "; the RPC layer's start packet never reached the IOP";
  }
  return "the start-up handshake with the IOP has not finished: " + where + silent_iop();
}

std::string Sif::silent_iop() const { return iop_->answers() ? "" : "; the IOP does not answer"; }

std::string Sif::wait_report(std::uint64_t since_ns) const {
  std::vector<std::string> parts;
  // A read repeated after time has moved on: the one before the loop
  // does not count.
  if (poll_ && poll_->at_ns > since_ns)
    parts.push_back(poll_->transfer ? "it polls SifDmaStat(" + std::to_string(poll_->what) + "), a SIF DMA transfer " +
                                          (dma_stat(poll_->what) >= 0 ? "still queued" : "already done")
                                    : "it polls SIF register " + hex(poll_->what) + ", which reads " +
                                          hex(get_reg(poll_->what)));
  if (std::string h = handshake_report(); !h.empty()) parts.push_back(h);
  const std::string refusals = "the SIF DMA queue has refused " + std::to_string(refused_) + " of its submissions";
  if (!last_command_.empty())
    parts.push_back("its last command to the IOP was " + iop_->describe_command(last_command_) +
                    (last_command_refused_ ? ", refused (" + refusals + ")" : ""));
  if (refused_ && !last_command_refused_) parts.push_back(refusals);
  if (handshake_done() && !silent_iop().empty()) parts.push_back(silent_iop().substr(2));
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
  return text;
}

void Sif::send_to_ee(u32 ee_dest, std::vector<std::uint8_t> packet, u32 extra_dest, std::vector<std::uint8_t> extra) {
  if (!extra.empty()) to_ee_.push_back({extra_dest, std::move(extra), false, false});
  to_ee_.push_back({ee_dest, std::move(packet), true, true});
  note_work();
}

void Sif::write_to_ee(u32 ee_dest, std::vector<std::uint8_t> bytes) {
  to_ee_.push_back({ee_dest, std::move(bytes), false, true});
  note_work();
}

bool Sif::channel_ready() const { return sif0_.sif0_armed(); }

void Sif::progress() {
  if (running_) return;
  running_ = true;
  while (!to_iop_.empty()) {
    ToIop t = to_iop_.front();
    to_iop_.pop_front();
    run_to_iop(t);
  }
  while (!to_ee_.empty() && channel_ready()) {
    ToEe t = std::move(to_ee_.front());
    to_ee_.pop_front();
    run_to_ee(t);
  }
  running_ = false;
  note_work();
}

void Sif::run_to_iop(const ToIop& t) {
  const SifDmaTransfer& r = t.record;
  if (!ee_memory_.readable(r.src, r.size))
    faults_.fault("SIF DMA reads " + std::to_string(r.size) + " bytes at " + hex(r.src) + ", outside EE memory");
  std::uint8_t* dest = iop_->memory(r.dest, r.size, "SIF DMA");
  ee_memory_.read(dest, r.src, r.size);
  if (observer_) {
    observer_->dma_start(kDmaSif1, 0, r.dest, r.size, false);
    observer_->dma_end(kDmaSif1, 0, r.size);
  }
  if ((r.attr & SIF_DMA_COMMAND) == SIF_DMA_COMMAND) iop_->command_arrived(r.dest, r.size);
}

void Sif::run_to_ee(ToEe& t) {
  // DMAC channel 5 stores whole quadwords at quadword addresses: a block
  // that ends inside a quadword fills the rest of it too.
  if (t.dest % 16 != 0)
    faults_.fault("SIF0 DMA from the IOP writes to EE address " + hex(t.dest) +
                  ", which is not quadword aligned (a receive buffer must start on a quadword)");
  t.bytes.resize((t.bytes.size() + 15) & ~std::size_t{15});
  if (!ee_memory_.writable(t.dest, t.bytes.size()))
    faults_.fault("SIF0 DMA from the IOP writes " + std::to_string(t.bytes.size()) + " bytes at " + hex(t.dest) +
                  ", outside writable EE memory");
  ee_memory_.write(t.dest, t.bytes.data(), t.bytes.size());
  if (observer_) {
    observer_->dma_start(kDmaSif0, 0, t.dest, t.bytes.size(), false);
    observer_->dma_end(kDmaSif0, 0, t.bytes.size());
  }
  if (t.packet)
    sif0_.sif0_done();
  else if (t.interrupt)
    sif0_.sif0_data_done();
}

}  // namespace machine
