/*
 * Keeps the registered handlers in a list and, for each source, the enable bits and pending bits
 * as one 32-bit mask. raise sets a pending bit, take picks and clears the lowest enabled pending
 * cause, and run_handlers then calls that cause's chain.
 */
#include "machine/ee/intc.h"

namespace machine {

s32 Intc::add_handler(Source src, s32 cause, EeHandler fn) {
  // Ids start at 1 and only ever increase, so a removed handler's id is never handed out again.
  if (handlers_.size() >= kMaxHandlers) return -1;
  s32 id = next_id_++;
  handlers_.push_back({src, cause, id, fn});
  return id;
}

bool Intc::remove_handler(Source src, s32 cause, s32 id) {
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
    if (it->src == src && it->cause == cause && it->id == id) {
      handlers_.erase(it);
      return true;
    }
  }
  return false;
}

s32 Intc::set_enabled(Source src, s32 cause, bool on) {
  // Returns the old bit as 0 or 1; for example, enabling cause 3 when the mask is 0b0000 returns 0
  // and leaves 0b1000.
  std::uint32_t& m = src == Source::intc ? intc_mask_ : dmac_mask_;
  s32 old = (m >> cause) & 1u;
  if (on)
    m |= 1u << cause;
  else
    m &= ~(1u << cause);
  return old;
}

bool Intc::any_live_source() const {
  for (const Handler& h : handlers_)
    if (enabled(h.src, h.cause)) return true;
  return false;
}

bool Intc::take(Source& src, s32& cause) {
  for (Source s : {Source::intc, Source::dmac}) {
    std::uint32_t& p = s == Source::intc ? intc_pending_ : dmac_pending_;
    std::uint32_t ready = p & mask(s);
    if (ready) {
      // ready is nonzero here, so the count is defined; ready 0b1010 gives cause 1, and cause 3
      // stays pending.
      cause = __builtin_ctz(ready);
      src = s;
      p &= ~(1u << cause);
      return true;
    }
  }
  return false;
}

void Intc::run_handlers(Source src, s32 cause) {
  in_handler = true;
  running_src_ = src;
  running_cause_ = cause;
  // Copy: a handler may register or remove handlers.
  std::vector<Handler> chain;
  for (const Handler& h : handlers_)
    if (h.src == src && h.cause == cause) chain.push_back(h);
  for (const Handler& h : chain) {
    // A handler that returns nonzero ends the chain, and later handlers for that cause are
    // skipped.
    if (run(h.fn, cause) != 0) break;
  }
  // While in_handler is true, deliverable() is false, so a cause raised by a handler waits until
  // the chain ends.
  in_handler = false;
}

s32 Intc::run(const EeHandler& h, s32 cause) {
  if (h.kind == EeHandler::Kind::host_entry) return h.entry(cause);
  // An EE address with no core to run it cannot be registered: only a
  // console executable's calls name handlers by address.
  return runner_->run_handler(h.address, cause);
}

}  // namespace machine
