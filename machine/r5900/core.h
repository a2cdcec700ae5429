// The EE's processor core: an R5900 interpreter over a RAM array.
//
// Code is decoded once, a 4 KiB page at a time, into an array of Ops (a
// handler and its fields); running is a loop that calls each Op's handler,
// which returns the next Op. A branch runs its delay slot itself and
// returns the Op at its target, so the loop needs no program counter. The
// page arrays carry two extra Ops that continue on the next page, and each
// page knows its base address, so an Op's address is found from where it
// lies (pc_of). A store into a decoded page decodes the stored words again,
// and so does a write by DMA (memory_written). At most kMaxPages pages are
// kept decoded; past that the oldest one no instruction in progress stands
// in is dropped, so a run through all of RAM costs no more host memory
// than a small program.
//
// The core itself knows RAM (EE_RAM_SIZE at 0, seen again uncached at
// +EE_UNCACHED and 0x10000000 above that; kernel/memory_map.h) and the
// 16 KiB scratchpad at 0x70000000.
// Everything else it hands to its host (machine/ports/ee_core_port.h):
// register accesses, kernel calls, the instructions that are safe points,
// the VU0 state outside the registers. Its faults go to the FaultReporter.
//
// Time: every Op carries its instruction's cycles (cycles.h), and the loop
// counts them down towards a deadline that the host sets, the moment of
// its next event (a vertical blank, an answer from the IOP). Between the
// instruction that reaches it and the next, the loop hands the host the
// deadline, so events arrive between instructions at their cycle.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/memory_map.h"
#include "machine/ports/ee_core_port.h"
#include "machine/ports/fault_reporter.h"
#include "machine/r5900/cpu_state.h"
#include "machine/r5900/poll_loop.h"

namespace machine::r5900 {

class Core;
class FunctionProfiler;
struct Op;
using Handler = const Op* (*)(Core&, const Op*);

// One decoded instruction. The meaning of the fields is the handler's:
// usually the instruction's register fields and its immediate (sign-
// extended, or a branch target already computed). cycles is what the
// instruction costs (cycles_of), set where the page is decoded.
struct Op {
  Handler fn;
  std::uint8_t rs, rt, rd, sa;
  std::uint32_t imm;
  std::uint8_t cycles = 1;
  // For a branch back: whether it closes a polling loop (poll_loop.h),
  // found when it is first taken.
  enum : std::uint8_t { kLoopUnknown, kNotPolling, kPolling } loop = kLoopUnknown;
};


class Core {
 public:
  // A decoded page: 1024 Ops and two that continue on the next page (a
  // branch in the last word has its delay slot there, and a branch before
  // it may fall through past it). Pages are allocated aligned to a power of
  // two, so an Op's page, and from it the Op's address, is found from its
  // own address.
  struct Page {
    static constexpr std::uint32_t kOps = 1024;
    std::uint32_t base;
    Op ops[kOps + 2];
  };
  static constexpr std::uint32_t kRamSize = EE_RAM_SIZE;
  // Pages kept decoded at most (2 MiB of code; the demo runs from 9).
  static constexpr std::uint32_t kMaxPages = 512;
  static constexpr std::uint32_t kScratchBase = 0x70000000, kScratchSize = 16u << 10;
  // The return address the core recognises: running a call ends there.
  static constexpr std::uint32_t kReturnAddress = 0x00000800;
  // The bit that moves an address of RAM to its uncached view.
  static constexpr std::uint32_t kUncached = EE_UNCACHED;

  // max_pages: how many pages to keep decoded (fewer to test the dropping).
  Core(std::uint8_t* ram, EeCorePort& host, FaultReporter& faults, std::uint32_t max_pages = kMaxPages);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  CpuState& state() { return s_; }
  const CpuState& state() const { return s_; }
  std::uint8_t* ram() { return ram_; }
  EeCorePort& host() { return host_; }

  // Runs from pc until the code returns to kReturnAddress (the pc left
  // there).
  void run(std::uint32_t pc);
  // While a profiler is set, runs go through a loop that tells it where
  // the program is (profiled_run.cpp); null for none.
  void set_profiler(FunctionProfiler* profiler) { profiler_ = profiler; }
  // Code runs from `begin` up only, and from the return address: a jump
  // below it is a fault (the console's kernel memory holds no code of the
  // program). 0 unless set.
  void set_code_start(std::uint32_t begin) { code_start_ = begin; }
  // Asks the host (instruction_limit_reached) once `count` instructions
  // have run in all, checked where a branch runs its delay slot and where
  // code runs on into the next page, so that every loop reaches it.
  void set_instruction_limit(std::uint64_t count) { limit_ = count; }
  void check_instruction_limit() {
    if (executed_ >= limit_) host_.instruction_limit_reached();
  }
  // Runs the function at pc like a C call with $a0 = arg: the state is
  // saved, $ra = kReturnAddress, $sp below the interrupted one; returns
  // $v0, the state restored.
  std::uint32_t call(std::uint32_t pc, std::uint32_t arg);
  // Instructions run so far, the passes of polling loops counted rather
  // than run among them (counted).
  std::uint64_t executed() const { return executed_; }
  std::uint64_t counted() const { return counted_; }
  // Cycles run so far (what COP0 Count counts), and the moment the host
  // wants the loop back (deadline); the default is never.
  std::uint64_t cycles() const { return deadline_ - static_cast<std::uint64_t>(budget_); }
  void set_deadline(std::uint64_t at) {
    const std::uint64_t now = cycles();
    deadline_ = at;
    budget_ = static_cast<std::int64_t>(at - now);
  }
  // Time passed outside the core (a kernel wait): the cycles move on to at.
  void advance_to(std::uint64_t at) {
    if (at <= cycles()) return;
    waited_ += at - cycles();
    budget_ -= static_cast<std::int64_t>(at - cycles());
  }
  // Of the cycles, those the program spent waiting: in kernel waits, and in
  // polling loops whose passes were counted rather than run.
  std::uint64_t waited() const { return waited_; }
  // Cycles an access adds to its instruction (an uncached or register access).
  void charge(std::uint32_t n) { budget_ -= n; }

  // Forgets decoded code (after the loader wrote RAM behind the core's back,
  // or a run ended with a fault); no code may be running.
  void forget_code();
  // Something other than the core (DMA, the SIF, a kernel service) wrote
  // RAM at [addr, addr + size): decoded code there is decoded again.
  void memory_written(std::uint32_t addr, std::uint32_t size);
  // Pages decoded now.
  std::uint32_t decoded_pages() const { return static_cast<std::uint32_t>(resident_.size()); }

  // --- Used by the instruction handlers. ---
  // The Op at pc, decoding its page on first use; null outside RAM or
  // misaligned. `from` is the instruction that asks (null at the start of
  // a run): decoding may drop another page, never its.
  const Op* op_at(std::uint32_t pc, const Op* from = nullptr);
  // The Op a jump from o reaches; a fault when there is none.
  const Op* jump(const Op* o, std::uint32_t pc) {
    if (pc < kRamSize && (pc & 3) == 0)
      if (const Page* p = pages_[pc >> 12]) return &p->ops[(pc & 4095) >> 2];
    const Op* n = op_at(pc, o);
    return n ? n : bad_jump(o, pc);
  }
  // A branch from o taken to target: when it goes back a few words in its
  // page it may close a polling loop, whose passes up to the deadline are
  // counted rather than run.
  const Op* branch_to(const Op* o, const Op* target) {
    const auto back = reinterpret_cast<std::uintptr_t>(o) - reinterpret_cast<std::uintptr_t>(target);
    if (back >= kPollLoopOps * sizeof(Op) || o->loop == Op::kNotPolling) [[likely]]
      return target;
    return poll(o, target);
  }
  // Around the delay slot of the branch at o: a branch in a delay slot is
  // a fault (the R5900 leaves it undefined), so slots never nest.
  void enter_delay_slot(const Op* o) {
    if (in_delay_slot_) branch_in_delay_slot(o);
    in_delay_slot_ = true;
    ++executed_;
    budget_ -= (o + 1)->cycles;
    check_instruction_limit();
  }
  void leave_delay_slot() { in_delay_slot_ = false; }
  // For the likely branches that skip their slot: still a fault in one.
  void not_in_delay_slot(const Op* o) {
    if (in_delay_slot_) branch_in_delay_slot(o);
  }
  // Where the program stands, kept before every call out to the host (a
  // safe point may stop the machine, whose report names the pc).
  void note_pc(const Op* o) { s_.pc = pc_of(o); }
  std::uint32_t pc_of(const Op* op) const;
  // A fault of the instruction at op: the report with pc, the instruction
  // disassembled and the registers.
  [[noreturn]] void fault(const Op* op, const std::string& what);
  // A fault of the instruction the core last noted (a syscall).
  [[noreturn]] void fault_at_pc(const std::string& what);
  std::string report(std::uint32_t pc, const std::string& what) const;

  // Memory. The fast path is RAM through the cache, aligned; everything
  // else (the uncached views, the scratchpad, registers) goes slow.
  template <typename T>
  T load(const Op* o, std::uint32_t addr) {
    if ((addr & (~(kRamSize - 1) | (sizeof(T) - 1))) == 0) {
      T v;
      std::memcpy(&v, ram_ + addr, sizeof(T));
      return v;
    }
    return static_cast<T>(load_slow(o, addr, sizeof(T)));
  }
  template <typename T>
  void store(const Op* o, std::uint32_t addr, T v) {
    if ((addr & (~(kRamSize - 1) | (sizeof(T) - 1))) == 0 && !pages_[addr >> 12]) {
      std::memcpy(ram_ + addr, &v, sizeof(T));
      return;
    }
    store_slow(o, addr, static_cast<std::uint64_t>(v), sizeof(T));
  }
  // 16 bytes at addr (already aligned by the caller).
  void load128(const Op* o, std::uint32_t addr, void* to);
  void store128(const Op* o, std::uint32_t addr, const void* from);
  // Where `size` bytes at addr lie in host memory (RAM or scratchpad), or
  // null.
  std::uint8_t* host_bytes(std::uint32_t addr, std::uint32_t size);

 private:
  std::uint64_t load_slow(const Op* o, std::uint32_t addr, int size);
  void store_slow(const Op* o, std::uint32_t addr, std::uint64_t v, int size);
  void check_alignment(const Op* o, std::uint32_t addr, int size, bool write);
  void code_written(std::uint32_t addr, int size);
  Page* decode_page(std::uint32_t index, const Op* from);
  static const Page* page_of(const Op* op);
  void drop_page(std::uint32_t resident_at);  // the page at that place of resident_
  [[noreturn]] const Op* bad_jump(const Op* o, std::uint32_t pc);
  void reach_deadline(const Op* next);
  void run_profiled(std::uint32_t pc);
  // The run loop (run_loop.h) with what watches it: nothing, or the
  // profiler (profiled_run.cpp).
  template <typename Watch>
  void run_loop(std::uint32_t pc, Watch& watch);
  struct NoWatch {
    void begin(std::uint32_t) {}
    void before(const Op*) {}
    void after(const Op*) {}
    void end() {}
  };
  struct ProfileWatch;
  const Op* poll(const Op* branch, const Op* top);
  // The longest polling loop looked for, in instructions before its delay slot.
  static constexpr std::uint32_t kPollLoopOps = 16;
  [[noreturn]] void branch_in_delay_slot(const Op* o);

  CpuState s_;
  std::uint8_t* ram_;
  EeCorePort& host_;
  FaultReporter& faults_;
  std::unique_ptr<std::uint8_t[]> scratch_;
  static constexpr std::uint32_t kPages = kRamSize >> 12;
  std::unique_ptr<Page*[]> pages_;
  // The decoded pages, oldest first, each numbered as it was decoded. A
  // call may drop only pages decoded since it began (numbered from
  // first_droppable_): the code it interrupted stands in older ones.
  struct Resident {
    std::uint32_t index;
    std::uint64_t number;
  };
  std::vector<Resident> resident_;
  std::uint64_t next_number_ = 0, first_droppable_ = 0;
  // Where a return to kReturnAddress lands when that page holds no code.
  Op return_op_;
  std::uint32_t code_start_ = 0, max_pages_;
  bool in_delay_slot_ = false;
  std::uint64_t executed_ = 0, counted_ = 0, limit_ = ~std::uint64_t{0};
  std::uint64_t waited_ = 0;
  FunctionProfiler* profiler_ = nullptr;
  // The polling loops found, by the address of their branch.
  std::unordered_map<std::uint32_t, PollLoop> polls_;
  // cycles() is deadline_ - budget_: the loop only counts budget_ down.
  std::uint64_t deadline_ = ~std::uint64_t{0} >> 1;
  std::int64_t budget_ = static_cast<std::int64_t>(~std::uint64_t{0} >> 1);
};

}  // namespace machine::r5900
