#include "machine/r5900/core.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "machine/r5900/cycles.h"
#include "machine/r5900/disasm.h"
#include "machine/r5900/ops.h"
#include "machine/r5900/run_loop.h"

namespace machine::r5900 {

namespace {

// Continues on the next page: runs the Op there and returns what it
// returns. The continuation costs nothing, so the Op there is charged its
// cycles here.
const Op* next_page(Core& c, const Op* o) {
  c.check_instruction_limit();
  const Op* n = c.jump(o, o->imm);
  c.charge(n->cycles);
  return n->fn(c, n);
}

// The end of a call: the code returned to the core's return address.
const Op* returned(Core&, const Op*) { return nullptr; }

// The Op for a word of code, its cycles with it.
Op decoded(std::uint32_t word, std::uint32_t pc) {
  Op op = decode(word, pc).op;
  op.cycles = cycles_of(word);
  return op;
}

bool in_ram_mirror(std::uint32_t addr) {
  const std::uint32_t view = addr >> 28;
  return (view == 2 || view == 3) && (addr & 0x0fffffffu) < Core::kRamSize;
}

}  // namespace

// Pages are aligned to their size rounded up to a power of two (pc_of).
static constexpr std::size_t page_align() { return std::bit_ceil(sizeof(Core::Page)); }

Core::Core(std::uint8_t* ram, EeCorePort& host, FaultReporter& faults, std::uint32_t max_pages)
    : ram_(ram),
      host_(host),
      faults_(faults),
      scratch_(new std::uint8_t[kScratchSize]()),
      pages_(new Page*[kPages]()),
      return_op_{returned, 0, 0, 0, 0, 0, 0},
      max_pages_(max_pages < 1 ? 1 : max_pages) {
  resident_.reserve(max_pages_ + 8);
}

Core::~Core() { forget_code(); }

void Core::forget_code() {
  for (const Resident& r : resident_) {
    pages_[r.index]->~Page();
    ::operator delete(pages_[r.index], std::align_val_t{page_align()});
    pages_[r.index] = nullptr;
  }
  polls_.clear();
  resident_.clear();
  first_droppable_ = 0;  // no code runs now
}

void Core::drop_page(std::uint32_t resident_at) {
  const std::uint32_t index = resident_[resident_at].index;
  pages_[index]->~Page();
  ::operator delete(pages_[index], std::align_val_t{page_align()});
  pages_[index] = nullptr;
  resident_.erase(resident_.begin() + resident_at);
}

// `from` is the instruction that jumps here (null at the start of a run): it
// may still be in progress, so its page stays, as do the pages of the code
// a call interrupted.
Core::Page* Core::decode_page(std::uint32_t index, const Op* from) {
  if (resident_.size() >= max_pages_) {
    const Page* keep = from && from != &return_op_ ? page_of(from) : nullptr;
    for (std::uint32_t i = 0; i < resident_.size(); ++i)
      if (resident_[i].number >= first_droppable_ && pages_[resident_[i].index] != keep) {
        drop_page(i);
        break;
      }
  }
  void* mem = ::operator new(sizeof(Page), std::align_val_t{page_align()});
  Page* p = new (mem) Page;
  p->base = index << 12;
  for (std::uint32_t i = 0; i < Page::kOps; ++i) {
    std::uint32_t word;
    std::memcpy(&word, ram_ + p->base + 4 * i, 4);
    p->ops[i] = decoded(word, p->base + 4 * i);
  }
  // The continuations and the return cost nothing: the Op they lead to
  // is the instruction.
  for (std::uint32_t k = 0; k < 2; ++k) p->ops[Page::kOps + k] = {next_page, 0, 0, 0, 0, p->base + 4096 + 4 * k, 0};
  if (p->base == (kReturnAddress & ~4095u)) p->ops[(kReturnAddress & 4095) / 4] = return_op_;
  pages_[index] = p;
  resident_.push_back({index, next_number_++});
  return p;
}

const Op* Core::op_at(std::uint32_t pc, const Op* from) {
  if (pc >= kRamSize || (pc & 3)) return nullptr;
  if (pc < code_start_) return pc == kReturnAddress ? &return_op_ : nullptr;
  Page* p = pages_[pc >> 12];
  if (!p) p = decode_page(pc >> 12, from);
  return &p->ops[(pc & 4095) >> 2];
}

const Core::Page* Core::page_of(const Op* op) {
  return reinterpret_cast<const Page*>(reinterpret_cast<std::uintptr_t>(op) & ~(page_align() - 1));
}

std::uint32_t Core::pc_of(const Op* op) const {
  const Page* p = page_of(op);
  return p->base + 4 * static_cast<std::uint32_t>(op - p->ops);
}

const Op* Core::bad_jump(const Op* o, std::uint32_t pc) {
  char what[128];
  if (pc & 3)
    std::snprintf(what, sizeof what, "jump to 0x%08x, not a word address", pc);
  else if (pc < code_start_)
    std::snprintf(what, sizeof what, "jump to 0x%08x, into the kernel's memory (a program's code lies from 0x%08x up)",
                  pc, code_start_);
  else
    std::snprintf(what, sizeof what, "jump to 0x%08x, outside the RAM code can run from", pc);
  if (!o) faults_.fault(report(s_.pc, what));
  fault(o, what);
}

void Core::branch_in_delay_slot(const Op* o) {
  fault(o, "a branch in the delay slot of another branch (the R5900 leaves this undefined)");
}

void Core::run(std::uint32_t pc) {
  if (profiler_) [[unlikely]]
    return run_profiled(pc);
  NoWatch nothing;
  run_loop(pc, nothing);
}

// Between two instructions, at or past the host's deadline: the host
// delivers its events with the program standing at next.
void Core::reach_deadline(const Op* next) {
  s_.pc = pc_of(next);
  host_.deadline();
}

std::uint32_t Core::call(std::uint32_t pc, std::uint32_t arg) {
  const CpuState saved = s_;
  const bool in_slot = in_delay_slot_;
  const std::uint64_t droppable = first_droppable_;
  first_droppable_ = next_number_;
  s_.gpr[kA0][0] = sx32(arg);
  s_.gpr[kRa][0] = kReturnAddress;
  s_.gpr[kSp][0] = sx32((static_cast<std::uint32_t>(saved.gpr[kSp][0]) - 0x100) & ~15u);
  run(pc);
  const auto result = static_cast<std::uint32_t>(s_.gpr[kV0][0]);
  s_ = saved;
  first_droppable_ = droppable;
  in_delay_slot_ = in_slot;
  return result;
}

// A branch back to top, within its page: the first time, the loop is
// looked at; a polling loop whose loads all reach cached RAM then runs no
// more passes until the deadline, only counts them (a pass that would
// straddle the deadline is counted whole, so the event comes at the top).
const Op* Core::poll(const Op* branch, const Op* top) {
  const std::uint32_t pc = pc_of(branch);
  Op& mark = pages_[pc >> 12]->ops[(pc & 4095) >> 2];
  if (mark.loop == Op::kLoopUnknown) {
    const std::uint32_t from = pc_of(top), words = (pc - from) / 4 + 2;
    std::uint32_t code[kPollLoopOps + 1];
    std::optional<PollLoop> loop;
    if (pc + 8 <= kRamSize) {
      std::memcpy(code, ram_ + from, 4 * words);
      loop = poll_loop(code, words);
    }
    mark.loop = loop ? Op::kPolling : Op::kNotPolling;
    if (!loop) return top;
    polls_[pc] = std::move(*loop);
  }
  const PollLoop& loop = polls_.at(pc);
  for (const PollLoop::Load& l : loop.loads) {
    const std::uint32_t addr = static_cast<std::uint32_t>(s_.gpr[l.base][0]) + l.offset;
    if (addr >= kRamSize || addr % l.size != 0) return top;
  }
  if (budget_ <= 0) return top;
  const auto passes = (static_cast<std::uint64_t>(budget_) + loop.cycles - 1) / loop.cycles;
  budget_ -= static_cast<std::int64_t>(passes * loop.cycles);
  waited_ += passes * loop.cycles;
  executed_ += passes * loop.instructions;
  counted_ += passes * loop.instructions;
  return top;
}

// --- Memory outside the fast path ---------------------------------------------

void Core::check_alignment(const Op* o, std::uint32_t addr, int size, bool write) {
  if ((addr & static_cast<std::uint32_t>(size - 1)) == 0) return;
  char what[96];
  std::snprintf(what, sizeof what, "misaligned %d-bit %s 0x%08x", size * 8, write ? "store to" : "load from", addr);
  fault(o, what);
}

std::uint8_t* Core::host_bytes(std::uint32_t addr, std::uint32_t size) {
  if (in_ram_mirror(addr)) addr &= 0x0fffffffu;
  if (addr < kRamSize && size <= kRamSize - addr) return ram_ + addr;
  if (addr - kScratchBase < kScratchSize && size <= kScratchSize - (addr - kScratchBase))
    return scratch_.get() + (addr - kScratchBase);
  return nullptr;
}

std::uint64_t Core::load_slow(const Op* o, std::uint32_t addr, int size) {
  check_alignment(o, addr, size, false);
  if (const std::uint8_t* p = host_bytes(addr, static_cast<std::uint32_t>(size))) {
    if (in_ram_mirror(addr)) charge(cycles::kUncachedLoad);
    std::uint64_t v = 0;
    std::memcpy(&v, p, static_cast<std::size_t>(size));
    return v;
  }
  if (host_.io_mapped(addr)) {
    note_pc(o);
    charge(cycles::kUncachedLoad);
    return host_.io_read(addr, size);
  }
  char what[80];
  std::snprintf(what, sizeof what, "%d-bit load from 0x%08x, outside the memory map", size * 8, addr);
  fault(o, what);
}

void Core::store_slow(const Op* o, std::uint32_t addr, std::uint64_t v, int size) {
  check_alignment(o, addr, size, true);
  if (std::uint8_t* p = host_bytes(addr, static_cast<std::uint32_t>(size))) {
    if (in_ram_mirror(addr)) charge(cycles::kUncachedStore);
    std::memcpy(p, &v, static_cast<std::size_t>(size));
    if (p >= ram_ && p < ram_ + kRamSize) code_written(static_cast<std::uint32_t>(p - ram_), size);
    return;
  }
  if (host_.io_mapped(addr)) {
    note_pc(o);
    charge(cycles::kUncachedStore);
    return host_.io_write(addr, v, size);
  }
  char what[80];
  std::snprintf(what, sizeof what, "%d-bit store to 0x%08x, outside the memory map", size * 8, addr);
  fault(o, what);
}

void Core::load128(const Op* o, std::uint32_t addr, void* to) {
  if (addr < kRamSize) {
    std::memcpy(to, ram_ + addr, 16);
    return;
  }
  check_alignment(o, addr, 16, false);
  if (const std::uint8_t* p = host_bytes(addr, 16)) {
    if (in_ram_mirror(addr)) charge(cycles::kUncachedLoad);
    std::memcpy(to, p, 16);
    return;
  }
  char what[80];
  std::snprintf(what, sizeof what, "128-bit load from 0x%08x, outside RAM and the scratchpad", addr);
  fault(o, what);
}

void Core::store128(const Op* o, std::uint32_t addr, const void* from) {
  check_alignment(o, addr, 16, true);
  if (std::uint8_t* p = host_bytes(addr, 16)) {
    if (in_ram_mirror(addr)) charge(cycles::kUncachedStore);
    std::memcpy(p, from, 16);
    if (p >= ram_ && p < ram_ + kRamSize) code_written(static_cast<std::uint32_t>(p - ram_), 16);
    return;
  }
  char what[80];
  std::snprintf(what, sizeof what, "128-bit store to 0x%08x, outside RAM and the scratchpad", addr);
  fault(o, what);
}

// A store reached a page that has been decoded: the words it wrote are
// decoded again, so code written at run time runs as written. The page
// stays where it is: an instruction in progress may stand in it.
void Core::code_written(std::uint32_t addr, int size) {
  for (std::uint32_t a = addr & ~3u; a < addr + static_cast<std::uint32_t>(size); a += 4) {
    Page* p = pages_[a >> 12];
    if (!p || a == kReturnAddress) continue;
    std::uint32_t word;
    std::memcpy(&word, ram_ + a, 4);
    p->ops[(a & 4095) >> 2] = decoded(word, a);
    // The branches whose loop takes in this word look at it again.
    for (std::uint32_t k = 0; k <= kPollLoopOps; ++k) {
      const std::uint32_t b = a - 4 + 4 * k;
      if (b >= kRamSize) continue;
      if (Page* q = pages_[b >> 12]) q->ops[(b & 4095) >> 2].loop = Op::kLoopUnknown;
    }
  }
}

void Core::memory_written(std::uint32_t addr, std::uint32_t size) {
  if (in_ram_mirror(addr)) addr &= 0x0fffffffu;
  if (addr >= kRamSize || size == 0) return;
  const std::uint32_t end = size > kRamSize - addr ? kRamSize : addr + size;
  // Only the decoded pages in the range: a DMA transfer may be megabytes.
  for (std::uint32_t page = addr >> 12; page <= (end - 1) >> 12; ++page) {
    if (!pages_[page]) continue;
    const std::uint32_t from = std::max(addr, page << 12), to = std::min(end, (page + 1) << 12);
    code_written(from, static_cast<int>(to - from));
  }
}

// --- Faults -----------------------------------------------------------------------

void Core::fault(const Op* op, const std::string& what) {
  s_.pc = pc_of(op);
  faults_.fault(report(s_.pc, what));
  std::abort();  // a host's fault does not return
}

void Core::fault_at_pc(const std::string& what) {
  faults_.fault(report(s_.pc, what));
  std::abort();
}

std::string Core::report(std::uint32_t pc, const std::string& what) const {
  static const char* const kNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                         "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                         "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
  char line[160];
  std::string text = what;
  if (pc == kReturnAddress) {
    std::snprintf(line, sizeof line, " at pc 0x%08x (the return address the core gave)", pc);
  } else if (pc < kRamSize && pc % 4 == 0) {
    std::uint32_t word;
    std::memcpy(&word, ram_ + pc, 4);
    std::snprintf(line, sizeof line, " at pc 0x%08x: %08x  %s", pc, word, disassemble(word, pc).c_str());
  } else {
    std::snprintf(line, sizeof line, " at pc 0x%08x", pc);
  }
  text += line;
  // Registers as 32-bit values where they hold one (sign-extended), else
  // in full; four to a line.
  auto value = [](std::uint64_t v) {
    char b[24];
    if (sx32(static_cast<std::uint32_t>(v)) == v)
      std::snprintf(b, sizeof b, "%08x", static_cast<std::uint32_t>(v));
    else
      std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return std::string(b);
  };
  for (int r = 0; r < 32; ++r) {
    text += r % 4 == 0 ? "\n  " : "  ";
    char name[8];
    std::snprintf(name, sizeof name, "%-4s ", kNames[r]);
    text += name + value(s_.gpr[r][0]);
  }
  text += "\n  hi   " + value(s_.hi[0]) + "  lo   " + value(s_.lo[0]);
  return text;
}

}  // namespace machine::r5900
