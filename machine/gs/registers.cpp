// GS general registers: their values, the decoded drawing contexts and the
// vertex queue that turns XYZ writes into primitives.
#include <string>

#include "machine/gs/gs.h"
#include "machine/gs/gs_registers.h"
#include "machine/machine.h"

namespace machine {

namespace gsreg {
bool exists(int reg) {
  static constexpr std::uint8_t kRegs[] = {
      PRIM,       RGBAQ,      ST,       UV,        XYZF2,     XYZ2,      TEX0_1,    TEX0_2,    CLAMP_1,
      CLAMP_2,    FOG,        XYZF3,    XYZ3,      TEX1_1,    TEX1_2,    TEX2_1,    TEX2_2,    XYOFFSET_1,
      XYOFFSET_2, PRMODECONT, PRMODE,   TEXCLUT,   SCANMSK,   MIPTBP1_1, MIPTBP1_2, MIPTBP2_1, MIPTBP2_2,
      TEXA,       FOGCOL,     TEXFLUSH, SCISSOR_1, SCISSOR_2, ALPHA_1,   ALPHA_2,   DIMX,      DTHE,
      COLCLAMP,   TEST_1,     TEST_2,   PABE,      FBA_1,     FBA_2,     FRAME_1,   FRAME_2,   ZBUF_1,
      ZBUF_2,     BITBLTBUF,  TRXPOS,   TRXREG,    TRXDIR,    HWREG,     SIGNAL,    FINISH,    LABEL};
  for (std::uint8_t r : kRegs)
    if (r == reg) return true;
  return false;
}
}  // namespace gsreg

using namespace gsreg;

static_assert(XYOFFSET_2 == XYOFFSET_1 + 1 && SCISSOR_2 == SCISSOR_1 + 1 && ALPHA_2 == ALPHA_1 + 1 &&
              TEST_2 == TEST_1 + 1 && FRAME_2 == FRAME_1 + 1 && ZBUF_2 == ZBUF_1 + 1);

void DrawContext::decode(const std::uint64_t* regs, std::uint8_t* vram, std::size_t vram_bytes) {
  const std::uint64_t xyoffset = regs[XYOFFSET_1], scissor = regs[SCISSOR_1], alpha = regs[ALPHA_1],
                      test = regs[TEST_1], frame = regs[FRAME_1], zbuf = regs[ZBUF_1];
  problem.clear();
  blend_problem.clear();
  ofx = static_cast<std::int32_t>(field(xyoffset, 0, 16));
  ofy = static_cast<std::int32_t>(field(xyoffset, 32, 16));
  clip = {static_cast<int>(field(scissor, 0, 11)), static_cast<int>(field(scissor, 32, 11)),
          static_cast<int>(field(scissor, 16, 11)), static_cast<int>(field(scissor, 48, 11))};

  pipe = {};
  pipe.vram = vram;
  pipe.frame_base = static_cast<std::uint32_t>(field(frame, 0, 9)) * 8192;
  pipe.frame_width = static_cast<std::uint32_t>(field(frame, 16, 6)) * 64;
  pipe.fbmsk = static_cast<std::uint32_t>(field(frame, 32, 32));
  auto psm = static_cast<std::uint32_t>(field(frame, 24, 6));
  if (!colour_storage(psm, pipe.frame))
    problem = "FRAME " + hex(frame) + " names pixel mode " + hex(psm) + ", which cannot be drawn into";

  pipe.sel_a = static_cast<std::uint8_t>(field(alpha, 0, 2));
  pipe.sel_b = static_cast<std::uint8_t>(field(alpha, 2, 2));
  pipe.sel_c = static_cast<std::uint8_t>(field(alpha, 4, 2));
  pipe.sel_d = static_cast<std::uint8_t>(field(alpha, 6, 2));
  pipe.fix = static_cast<std::int32_t>(field(alpha, 32, 8));
  if (pipe.sel_a == 3 || pipe.sel_b == 3 || pipe.sel_c == 3 || pipe.sel_d == 3)
    blend_problem = "blending with ALPHA " + hex(alpha) + ", which uses the reserved selector 3";

  // Alpha tests are not modelled: drawing with one on would silently
  // differ from the console, so it stops the machine instead.
  if (field(test, 0, 1) && field(test, 1, 3) != 1)
    problem = "TEST " + hex(test) + " turns the alpha test on, which this GS does not model";
  if (field(test, 14, 1))
    problem = "TEST " + hex(test) + " turns the destination alpha test on, which this GS does not model";
  pipe.depth_test = field(test, 16, 1);
  pipe.ztst = static_cast<std::uint8_t>(field(test, 17, 2));
  pipe.z_base = static_cast<std::uint32_t>(field(zbuf, 0, 9)) * 8192;
  auto zpsm = static_cast<std::uint32_t>(field(zbuf, 24, 4));
  if (!depth_storage(zpsm, pipe.depth) && pipe.depth_test)
    problem = "depth test with ZBUF " + hex(zbuf) + ", whose depth format " + hex(zpsm) + " does not exist";
  pipe.z_max = pipe.depth == Storage::bits32 ? 0xffffffffu : pipe.depth == Storage::bits24 ? 0xffffffu : 0xffffu;
  pipe.depth_write = pipe.depth_test && !field(zbuf, 32, 1);

  plain = pipe.frame == Storage::bits32 && pipe.fbmsk == 0 && !pipe.depth_test;
  inside_memory = box_inside_memory(clip, vram_bytes);
  fast = plain && inside_memory && problem.empty();
}

bool DrawContext::box_inside_memory(const Rect& box, std::size_t vram_bytes) const {
  if (box.empty()) return true;
  auto end = [&](std::uint32_t base, Storage s) {
    return base + (std::uint64_t{pipe.frame_width} * static_cast<std::uint32_t>(box.y1) +
                   static_cast<std::uint32_t>(box.x1) + 1) *
                      bytes_of(s);
  };
  if (end(pipe.frame_base, pipe.frame) > vram_bytes) return false;
  return !pipe.depth_test || end(pipe.z_base, pipe.depth) <= vram_bytes;
}

void Gs::reset_drawing() {
  regs_.fill(0);
  regs_[PRMODECONT] = 1;  // primitive attributes come from PRIM
  set_prim(0);
  for (int n : {0, 1}) decode_context(n);
  gif_ = {};
  trx_ = {};
  clut_ = {};
  cbp_ = {};
}

void Gs::write_register(int reg, std::uint64_t v) {
  if (logging_) [[unlikely]]
    log_.push_back({reg, v});
  switch (reg) {
    case PRIM: set_prim(v); return;
    case RGBAQ: regs_[RGBAQ] = v; return;
    case XYZ2:
    case XYZF2:
    case XYZ3:
    case XYZF3:
      regs_[reg] = v;
      add_vertex(v, reg == XYZF2 || reg == XYZF3, reg == XYZ2 || reg == XYZF2);
      return;
  }
  if (reg > 0x7f || !exists(reg))
    machine_.fault("write to GS general register " + hex(static_cast<std::uint64_t>(reg)) + ", which does not exist");
  regs_[reg] = v;
  switch (reg) {
    case XYOFFSET_1:
    case SCISSOR_1:
    case ALPHA_1:
    case TEST_1:
    case FRAME_1:
    case ZBUF_1: decode_context(0); return;
    case XYOFFSET_2:
    case SCISSOR_2:
    case ALPHA_2:
    case TEST_2:
    case FRAME_2:
    case ZBUF_2: decode_context(1); return;
    case TRXDIR: start_transfer(v); return;
    case TEX0_1:
    case TEX0_2:
    case TEX2_1:
    case TEX2_2: write_texture_register(reg, v); return;
    default: return;  // kept for later readers (texturing) or without effect here
  }
}

// After a primitive: strips and fans keep the vertices the next one shares.
void Gs::next_primitive() {
  switch (regs_[PRIM] & 7) {
    case 2: queue_[0] = queue_[1], queued_ = 1; return;  // line strip
    case 4:                                              // triangle strip
      queue_[0] = queue_[1], queue_[1] = queue_[2], queued_ = 2;
      return;
    case 5: queue_[1] = queue_[2], queued_ = 2; return;  // triangle fan
    default: queued_ = 0;
  }
}

}  // namespace machine
