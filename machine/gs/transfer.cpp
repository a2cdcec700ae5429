// Host-to-local transfers: IMAGE data stored into local memory.
//
// TRXDIR 0 starts a transfer into the buffer of BITBLTBUF (DBP bits 32-45
// in 256-byte units, DBW bits 48-53 in 64 pixels, DPSM bits 56-61), at the
// rectangle of TRXPOS (DSAX bits 32-42, DSAY bits 48-58) and TRXREG (RRW
// bits 0-11, RRH bits 32-43). Pixels arrive row by row from the rectangle's
// top-left corner, packed without padding, and are stored with the layout
// of layout.h at the mode's size: 32, 24 or 16 bits for the colour and
// depth modes, 8 for PSMT8, 4 for PSMT4 (the even pixel in the low
// nibble). A transfer may end short; data past the end of the rectangle is
// ignored. IMAGE data with no transfer set up, other directions and other
// modes stop the machine, as does data that would land past the end of
// local memory.
#include <cstring>
#include <string>

#include "kernel/gs_registers.h"
#include "machine/gs/gs.h"
#include "machine/gs/layout.h"

namespace machine {

void Gs::start_transfer(std::uint64_t trxdir) {
  std::uint64_t xdir = trxdir & 3;
  if (xdir == 3) {
    trx_.state = Transfer::idle;
    return;
  }
  if (xdir != 0)
    faults_.fault("TRXDIR " + hex(trxdir) + " asks for a transfer out of local memory, which this GS does not support");
  std::uint64_t buf = regs_[GS_BITBLTBUF], pos = regs_[GS_TRXPOS], reg = regs_[GS_TRXREG];
  auto psm = static_cast<std::uint32_t>(gs_field_get(buf, GS_BITBLTBUF_DPSM));
  std::uint32_t bits = bits_per_pixel(psm);
  if (bits == 0)
    faults_.fault("host-to-local transfer with BITBLTBUF " + hex(buf) + ": pixel mode " + hex(psm) +
                  " is not supported");
  if (gs_field_get(pos, GS_TRXPOS_DIR) != 0)
    faults_.fault("host-to-local transfer with TRXPOS " + hex(pos) +
                  ": only the top-left-first order (DIR 0) is supported");
  trx_ = {};
  trx_.state = Transfer::receiving;
  trx_.base = static_cast<std::uint32_t>(gs_field_get(buf, GS_BITBLTBUF_DBP)) * 256;
  trx_.width = static_cast<std::uint32_t>(gs_field_get(buf, GS_BITBLTBUF_DBW)) * 64;
  trx_.bits = bits;
  trx_.x = static_cast<std::uint32_t>(gs_field_get(pos, GS_TRXPOS_DSAX));
  trx_.y = static_cast<std::uint32_t>(gs_field_get(pos, GS_TRXPOS_DSAY));
  trx_.w = static_cast<std::uint32_t>(gs_field_get(reg, GS_TRXREG_RRW));
  trx_.h = static_cast<std::uint32_t>(gs_field_get(reg, GS_TRXREG_RRH));
  if (trx_.w == 0 || trx_.h == 0) trx_.state = Transfer::complete;
}

void Gs::transfer_data(const std::uint8_t* data, std::size_t bytes) {
  if (trx_.state == Transfer::idle)
    faults_.fault("IMAGE data arrived with no host-to-local transfer set up (TRXDIR 0)");
  std::uint8_t* mem = local_memory();
  const BufferLayout layout = BufferLayout::of(trx_.base, trx_.width, trx_.bits);
  const std::uint64_t row_bits = std::uint64_t{trx_.w} * trx_.bits;
  auto outside = [&](std::uint64_t end_byte) {
    if (end_byte > kLocalMemory)
      faults_.fault("host-to-local transfer into the buffer at " + hex(trx_.base) +
                    " reaches past the end of GS local memory (4 MiB)");
  };
  std::uint32_t nibble = 0;  // 4-bit pixels: which half of *data comes next
  while (bytes > 0 && trx_.state == Transfer::receiving) {
    const std::uint32_t x = trx_.x + trx_.row_bits / trx_.bits;
    const std::uint64_t at = layout.bit_address(x, trx_.y + trx_.row) + trx_.row_bits % trx_.bits;
    if (trx_.bits >= 8) {
      const std::uint64_t run_bytes = std::uint64_t{layout.run(x)} * trx_.bits / 8 - trx_.row_bits % trx_.bits / 8;
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>({bytes, (row_bits - trx_.row_bits) / 8, run_bytes}));
      outside(at / 8 + n);
      std::memcpy(mem + at / 8, data, n);
      data += n;
      bytes -= n;
      trx_.row_bits += static_cast<std::uint32_t>(n * 8);
    } else {
      outside(at / 8 + 1);
      std::uint8_t v = (*data >> (4 * nibble)) & 0xf;
      std::uint8_t& d = mem[at / 8];
      d = (at % 8) ? static_cast<std::uint8_t>((d & 0x0f) | v << 4) : static_cast<std::uint8_t>((d & 0xf0) | v);
      if (++nibble == 2) nibble = 0, ++data, --bytes;
      trx_.row_bits += 4;
    }
    if (trx_.row_bits == row_bits) {
      trx_.row_bits = 0;
      if (++trx_.row == trx_.h) trx_.state = Transfer::complete;
    }
  }
}

}  // namespace machine
