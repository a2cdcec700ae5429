// The GIF: splits the quadword stream of DMA channel 2 into packets and
// hands their register writes and image data to the GS, strictly in order.
//
// A packet is a GIFtag (NLOOP 0-14, EOP 15, PRE 46, PRIM 47-57, FLG 58-59,
// NREG 60-63, register descriptors 64-127) and its data:
// - PACKED: NLOOP x NREG quadwords, one per descriptor. A+D (0xe) writes
//   the low word to the register numbered in the high word; NOP (0xf)
//   skips the quadword. Other PACKED formats are not supported.
// - REGLIST: NLOOP x NREG 64-bit words, two per quadword, each written to
//   the register its descriptor names (0x0-0xd); a NOP descriptor skips its
//   word. An odd total leaves the last quadword's high word unused.
// - IMAGE: NLOOP quadwords for the host-to-local transfer.
// A transfer may end anywhere inside a packet; the next one continues it.
// A tag with NLOOP 0 carries no data. EOP needs no action here: every tag
// is followed either by its data or by the next tag.
#include <chrono>
#include <cstring>
#include <string>

#include "kernel/gs_registers.h"
#include "machine/gs/gs.h"

namespace machine {

namespace {

inline std::uint64_t word(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

void Gs::gif_transfer(const std::uint8_t* q, std::size_t count) {
  const auto start = std::chrono::steady_clock::now();
  while (count > 0) {
    std::size_t used = 1;
    if (gif_.loops_left == 0) {
      // The bulk of a frame: line packets drawn straight from the data.
      if (std::size_t lines = logging_ ? 0 : draw_line_packets(q, count)) {
        q += lines * 16;
        count -= lines;
        continue;
      }
      gif_tag(q);
    } else if (gif_.flg == GIF_FLG_REGLIST)
      used = gif_reglist(q, count);
    else if (gif_.flg == GIF_FLG_PACKED)
      used = gif_packed(q, count);
    else  // IMAGE, and the disabled mode 3, which the GS treats as IMAGE
      used = gif_image(q, count);
    q += used * 16;
    count -= used;
  }
  add_busy(start);
}

void Gs::gif_transfer_end(std::uint64_t serial) {
  work_.push_back({serial, primitives_ - noted_primitives_, pixels_ - noted_pixels_});
  noted_primitives_ = primitives_;
  noted_pixels_ = pixels_;
}

void Gs::add_busy(std::chrono::steady_clock::time_point start) {
  busy_ns_.fetch_add(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     std::chrono::steady_clock::now() - start)
                                                     .count()),
                     std::memory_order_relaxed);
}

void Gs::gif_tag(const std::uint8_t* q) {
  std::uint64_t tag = word(q);
  int flg = static_cast<int>(gs_field_get(tag, GIF_FLG));
  if (flg == 3) faults_.fault("GIFtag " + hex(tag) + " uses FLG 3, which is not a packet format");
  gif_.flg = flg;
  gif_.loops_left = static_cast<std::uint32_t>(gs_field_get(tag, GIF_NLOOP));
  gif_.nreg = static_cast<std::uint32_t>(gs_field_get(tag, GIF_NREG));
  if (gif_.nreg == 0) gif_.nreg = 16;
  gif_.regs = word(q + 8);
  gif_.reg_index = 0;
  // PRE sets PRIM from the tag before the data of a PACKED packet.
  if (flg == GIF_FLG_PACKED && gs_field_get(tag, GIF_PRE)) write_register(GS_PRIM, gs_field_get(tag, GIF_PRIM));
}

std::size_t Gs::gif_packed(const std::uint8_t* q, std::size_t count) {
  std::size_t used = 0;
  while (used < count && gif_.loops_left) {
    const std::uint8_t* p = q + used * 16;
    int desc = static_cast<int>((gif_.regs >> (4 * gif_.reg_index)) & 0xf);
    if (++gif_.reg_index == gif_.nreg) {
      gif_.reg_index = 0;
      --gif_.loops_left;
    }
    ++used;
    if (desc == GIF_REG_AD)
      write_register(static_cast<int>(word(p + 8) & 0xff), word(p));
    else if (desc != GIF_REG_NOP)
      faults_.fault("PACKED GIF descriptor " + hex(static_cast<std::uint64_t>(desc)) +
                    " is not supported; only A+D (0xe) and NOP (0xf) are");
  }
  return used;
}

std::size_t Gs::gif_reglist(const std::uint8_t* q, std::size_t count) {
  // The packet may arrive in pieces. Its state lives in locals and goes back
  // to gif_ before each write and at the end.
  std::uint32_t index = gif_.reg_index, loops = gif_.loops_left;
  const std::uint32_t nreg = gif_.nreg;
  const std::uint64_t regs = gif_.regs;
  std::size_t used = 0;
  while (used < count && loops) {
    const std::uint8_t* p = q + used++ * 16;
    for (int half = 0; half < 2 && loops; ++half) {
      int desc = static_cast<int>((regs >> (4 * index)) & 0xf);
      if (++index == nreg) index = 0, --loops;
      if (desc < GIF_REG_AD) {
        gif_.reg_index = index, gif_.loops_left = loops;
        write_register(desc, word(p + 8 * half));
      } else if (desc == GIF_REG_AD) {
        faults_.fault("REGLIST GIF packet with an A+D descriptor; A+D belongs to PACKED packets");
      }
    }
  }
  // A high word after the last register is padding.
  gif_.reg_index = index, gif_.loops_left = loops;
  return used;
}

std::size_t Gs::gif_image(const std::uint8_t* q, std::size_t count) {
  std::size_t used = std::min<std::size_t>(count, gif_.loops_left);
  gif_.loops_left -= static_cast<std::uint32_t>(used);
  transfer_data(q, used * 16);
  return used;
}

}  // namespace machine
