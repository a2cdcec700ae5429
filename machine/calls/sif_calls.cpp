// The EE kernel's SIF services, answered by the board on its SIF. Each is a
// safe point.
// Reads that a program polls (SifGetReg, SifDmaStat) and refused
// submissions do not count as activity, so a loop that polls them forever
// is caught like any other endless poll; they are left out of the bus
// trace too, like the register polls, except for the SifDmaStat that finds
// its transfer done. A submission is traced with what
// reaches the IOP: each record's destination, size and attribute (the EE
// source addresses depend on the build).
#include "kernel/kernel.h"
#include "machine/machine.h"
#include "machine/sif/sif.h"

using machine::Machine;

namespace {

void trace(Machine& m, const std::string& call) {
  if (m.bus().tracing_calls()) m.bus().record_call((m.intc().in_handler ? "in handler: " : "") + call);
}

// At most the 32 records a submission may hold (the SIF refuses more).
std::string records_text(const SifDmaTransfer* transfers, s32 count) {
  std::string text;
  for (s32 i = 0; i < count && i < 32; ++i)
    text += (i ? ", {" : "{") + machine::hex(transfers[i].dest) + ", " + machine::hex(transfers[i].size) + ", " +
            machine::hex(transfers[i].attr) + "}";
  return text;
}

Machine& sif_service(const char* name, bool interrupt_form, bool activity = true, const std::string& args = "",
                     bool traced = true) {
  Machine& m = Machine::current();
  if (traced) trace(m, std::string(name) + "(" + args + ")");
  if (machine::Observer* o = m.observer()) o->kernel_call(name, m.intc().in_handler);
  if (!interrupt_form && m.intc().in_handler)
    m.fault(std::string(name) + " called from an interrupt handler; handlers may use only the i-prefixed services");
  if (activity) m.note_activity();
  m.safe_point();
  return m;
}

u32 set_dma(Machine& m, const SifDmaTransfer* transfers, s32 count) {
  const u32 id = m.sif().set_dma(transfers, count);
  if (id != 0) m.note_activity();
  return id;
}

}  // namespace

void SifSetDChain() { sif_service("SifSetDChain", false).sif().set_dchain(); }
void iSifSetDChain() { sif_service("iSifSetDChain", true).sif().set_dchain(); }

u32 SifSetDma(const SifDmaTransfer* transfers, s32 count) {
  return set_dma(sif_service("SifSetDma", false, false, records_text(transfers, count)), transfers, count);
}
u32 iSifSetDma(const SifDmaTransfer* transfers, s32 count) {
  return set_dma(sif_service("iSifSetDma", true, false, records_text(transfers, count)), transfers, count);
}

s32 SifDmaStat(u32 transfer_id) {
  Machine& m = sif_service("SifDmaStat", true, false, "", false);
  m.sif().note_poll(transfer_id, true);
  const s32 stat = m.sif().dma_stat(transfer_id);
  // The poll that finds the transfer done is traced, once per wait however
  // long the wait (without the id, which counts every earlier submission).
  if (stat < 0) trace(m, "SifDmaStat: done");
  return stat;
}
u32 SifSetReg(u32 reg, u32 value) {
  sif_service("SifSetReg", false, true, machine::hex(reg) + ", " + machine::hex(value)).sif().set_reg(reg, value);
  return value;
}
u32 SifGetReg(u32 reg) {
  Machine& m = sif_service("SifGetReg", false, false, "", false);
  m.sif().note_poll(reg, false);
  return m.sif().get_reg(reg);
}
void SifStopDma() { sif_service("SifStopDma", false).sif().stop_dma(); }
