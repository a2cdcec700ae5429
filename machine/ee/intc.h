// The EE's interrupt state: the interrupt controller (INTC) causes and the
// DMA controller's channel interrupts, the handlers the kernel has
// registered for them, and the processor's interrupt enable (Status.EIE).
//
// An interrupt whose source is pending and enabled is delivered at the next
// safe point while the processor has interrupts enabled and is not already
// in a handler; otherwise it is held.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "machine/ports/ee_handler_runner.h"
#include "machine/ports/interrupt_line.h"

namespace machine {

// A handler as the kernel keeps it: an EE address (a console executable's
// code, run on its core) or a host entry (a function of the host-built
// program).
struct EeHandler {
  enum class Kind : std::uint8_t { ee_address, host_entry };
  Kind kind = Kind::host_entry;
  std::uint32_t address = 0;
  InterruptHandler entry = nullptr;

  static EeHandler at(std::uint32_t address) { return {Kind::ee_address, address, nullptr}; }
  static EeHandler host(InterruptHandler entry) { return {Kind::host_entry, 0, entry}; }
};

class Intc {
 public:
  enum class Source { intc, dmac };
  // The causes a program may name: the INTC's 0..14, the DMA controller's
  // channel interrupts 0..15 (the bits of D_STAT).
  static bool valid(Source src, s32 cause) { return cause >= 0 && cause < (src == Source::intc ? 15 : 16); }
  // The kernel keeps its handlers in a table of fixed size; adding one to a
  // full table fails (-1).
  static constexpr std::size_t kMaxHandlers = 128;

  // Status.EIE, set by ei and cleared by di.
  bool eie = false;
  bool in_handler = false;
  // The source of the handler running, named for fault messages.
  std::string handler_name() const {
    return (running_src_ == Source::intc ? "INTC cause " : "DMAC channel ") + std::to_string(running_cause_);
  }

  // The causes must be valid(); add_handler returns -1 when the table is full.
  s32 add_handler(Source src, s32 cause, EeHandler fn);
  bool remove_handler(Source src, s32 cause, s32 id);
  s32 set_enabled(Source src, s32 cause, bool on);  // returns the old state
  bool enabled(Source src, s32 cause) const { return (mask(src) >> cause) & 1u; }

  void raise(Source src, s32 cause) {
    (src == Source::intc ? intc_pending_ : dmac_pending_) |= 1u << cause;
  }
  // True when something can be delivered right now.
  bool deliverable() const {
    return eie && !in_handler && ((intc_pending_ & intc_mask_) | (dmac_pending_ & dmac_mask_));
  }
  // True when some enabled source has a handler: a wait can still end.
  bool any_live_source() const;

  // Takes the next deliverable source (lowest cause first, INTC before DMAC).
  bool take(Source& src, s32& cause);
  // Runs the handlers of a source in order of registration.
  void run_handlers(Source src, s32 cause);
  // Where handlers that are EE addresses run (a console executable's core);
  // null while none runs.
  void set_handler_runner(EeHandlerRunner* runner) { runner_ = runner; }

 private:
  struct Handler {
    Source src;
    s32 cause;
    s32 id;
    EeHandler fn;
  };
  s32 run(const EeHandler& h, s32 cause);
  std::uint32_t mask(Source src) const { return src == Source::intc ? intc_mask_ : dmac_mask_; }

  std::vector<Handler> handlers_;
  std::uint32_t intc_mask_ = 0, dmac_mask_ = 0;
  std::uint32_t intc_pending_ = 0, dmac_pending_ = 0;
  s32 next_id_ = 1;
  Source running_src_ = Source::intc;
  s32 running_cause_ = 0;
  EeHandlerRunner* runner_ = nullptr;
};

// The line of one source into the controller, as the board wires it to the
// chip that raises it.
class IntcLine : public InterruptLine {
 public:
  IntcLine(Intc& intc, Intc::Source src) : intc_(intc), src_(src) {}
  void raise(std::int32_t cause) override { intc_.raise(src_, cause); }

 private:
  Intc& intc_;
  Intc::Source src_;
};

}  // namespace machine
