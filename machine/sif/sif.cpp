#include "machine/sif/sif.h"

#include <cstring>

#include "kernel/hardware.h"
#include "machine/ee/dmac.h"
#include "machine/ee/memory.h"
#include "machine/iop/iop.h"
#include "machine/machine.h"

namespace machine {

u32 Sif::set_dma(const SifDmaTransfer* records, s32 count) {
  if (refusing_ || count <= 0) return 0;
  if (count > 32) machine_.fault("SifSetDma with " + std::to_string(count) + " records (at most 32)");
  // The kernel turns each record into a DMA tag that points at the source:
  // the DMA controller moves whole quadwords from quadword addresses.
  for (s32 i = 0; i < count; ++i)
    if (records[i].src % 16 != 0)
      machine_.fault("SifSetDma record " + std::to_string(i) + " reads EE memory at " + hex(records[i].src) +
                     ", which is not quadword aligned");
  const u32 id = next_id_++;
  for (s32 i = 0; i < count; ++i) {
    to_iop_.push_back({id, records[i]});
    records_.push_back(records[i]);
  }
  machine_.set_sif_work(true);
  return id;
}

s32 Sif::dma_stat(u32 id) const {
  for (const ToIop& t : to_iop_)
    if (t.id == id) return 1;  // still queued
  return -1;
}

void Sif::stop_dma() {
  to_iop_.clear();
  machine_.dmac().disarm_sif0();
}

void Sif::set_dchain() {
  machine_.dmac().arm_sif0();
  machine_.set_sif_work(has_work());
}

void Sif::set_reg(u32 reg, u32 value) {
  if (reg == 4) {
    status_ &= ~value;
  } else if (reg & 0x80000000u) {
    system_regs_[reg] = value;
  } else if (reg != 2) {
    machine_.fault("SifSetReg of unknown SIF register " + hex(reg));
  }
}

u32 Sif::get_reg(u32 reg) const {
  if (reg == 2) return iop_recv_addr_;
  if (reg == 4) return status_;
  auto it = system_regs_.find(reg);
  return it == system_regs_.end() ? 0 : it->second;
}

void Sif::send_to_ee(u32 ee_dest, std::vector<std::uint8_t> packet, u32 extra_dest, std::vector<std::uint8_t> extra) {
  if (!extra.empty()) to_ee_.push_back({extra_dest, std::move(extra), false, false});
  to_ee_.push_back({ee_dest, std::move(packet), true, true});
  machine_.set_sif_work(has_work());
}

void Sif::write_to_ee(u32 ee_dest, std::vector<std::uint8_t> bytes) {
  to_ee_.push_back({ee_dest, std::move(bytes), false, true});
  machine_.set_sif_work(has_work());
}

bool Sif::channel_ready() const { return machine_.dmac().sif0_armed(); }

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
  machine_.set_sif_work(has_work());
}

void Sif::run_to_iop(const ToIop& t) {
  const SifDmaTransfer& r = t.record;
  if (!ee_memory_valid(r.src, r.size))
    machine_.fault("SIF DMA reads " + std::to_string(r.size) + " bytes at " + hex(r.src) + ", outside EE memory");
  std::uint8_t* dest = iop_->memory(r.dest, r.size, "SIF DMA");
  ee_read(dest, r.src, r.size);
  if ((r.attr & 0x44) == 0x44) iop_->command_arrived(r.dest, r.size);
}

void Sif::run_to_ee(ToEe& t) {
  // DMAC channel 5 stores whole quadwords at quadword addresses: a block
  // that ends inside a quadword fills the rest of it too.
  if (t.dest % 16 != 0)
    machine_.fault("SIF0 DMA from the IOP writes to EE address " + hex(t.dest) +
                   ", which is not quadword aligned (a receive buffer must start on a quadword)");
  t.bytes.resize((t.bytes.size() + 15) & ~std::size_t{15});
  if (!ee_memory_writable(t.dest, t.bytes.size()))
    machine_.fault("SIF0 DMA from the IOP writes " + std::to_string(t.bytes.size()) + " bytes at " + hex(t.dest) +
                   ", outside writable EE memory");
  std::memcpy(ee_ptr(t.dest), t.bytes.data(), t.bytes.size());
  if (t.packet)
    machine_.dmac().sif0_done();
  else if (t.interrupt)
    machine_.dmac().sif0_data_done();
}

}  // namespace machine
