// GS general registers: their values, the decoded drawing contexts and the
// vertex queue that turns XYZ writes into primitives.
#include <string>

#include "kernel/gs_registers.h"
#include "machine/gs/gs.h"

namespace machine {

namespace {

// True for the numbers the GS has a register at.
bool exists(int reg) {
  // The list is scanned on every write that reaches the check; register numbers are compared as
  // ints, so the narrow element type costs nothing in the comparison.
  static constexpr std::uint8_t kRegs[] = {
      GS_PRIM,      GS_RGBAQ,      GS_ST,         GS_UV,         GS_XYZF2,    GS_XYZ2,     GS_TEX0_1,    GS_TEX0_2,
      GS_CLAMP_1,   GS_CLAMP_2,    GS_FOG,        GS_XYZF3,      GS_XYZ3,     GS_TEX1_1,   GS_TEX1_2,    GS_TEX2_1,
      GS_TEX2_2,    GS_XYOFFSET_1, GS_XYOFFSET_2, GS_PRMODECONT, GS_PRMODE,   GS_TEXCLUT,  GS_SCANMSK,   GS_MIPTBP1_1,
      GS_MIPTBP1_2, GS_MIPTBP2_1,  GS_MIPTBP2_2,  GS_TEXA,       GS_FOGCOL,   GS_TEXFLUSH, GS_SCISSOR_1, GS_SCISSOR_2,
      GS_ALPHA_1,   GS_ALPHA_2,    GS_DIMX,       GS_DTHE,       GS_COLCLAMP, GS_TEST_1,   GS_TEST_2,    GS_PABE,
      GS_FBA_1,     GS_FBA_2,      GS_FRAME_1,    GS_FRAME_2,    GS_ZBUF_1,   GS_ZBUF_2,   GS_BITBLTBUF, GS_TRXPOS,
      GS_TRXREG,    GS_TRXDIR,     GS_HWREG,      GS_SIGNAL,     GS_FINISH,   GS_LABEL};
  for (std::uint8_t r : kRegs)
    if (r == reg) return true;
  return false;
}

}  // namespace

// Each context's second register sits right after its first, so the same _1 names read context 2
// when the register base is advanced by one, as decode_texture does with regs_.data() + n.
static_assert(GS_XYOFFSET_2 == GS_XYOFFSET_1 + 1 && GS_SCISSOR_2 == GS_SCISSOR_1 + 1 && GS_ALPHA_2 == GS_ALPHA_1 + 1 &&
              GS_TEST_2 == GS_TEST_1 + 1 && GS_FRAME_2 == GS_FRAME_1 + 1 && GS_ZBUF_2 == GS_ZBUF_1 + 1);

void DrawContext::decode(const std::uint64_t* regs, std::uint8_t* vram, std::size_t vram_bytes) {
  const std::uint64_t xyoffset = regs[GS_XYOFFSET_1], scissor = regs[GS_SCISSOR_1], alpha = regs[GS_ALPHA_1],
                      test = regs[GS_TEST_1], frame = regs[GS_FRAME_1], zbuf = regs[GS_ZBUF_1];
  // Both texts are cleared first so a later good write stops an earlier report. Each check below
  // assigns rather than appends, so when several apply only the last one is kept.
  problem.clear();
  blend_problem.clear();
  ofx = static_cast<std::int32_t>(gs_field_get(xyoffset, GS_XYOFFSET_OFX));
  ofy = static_cast<std::int32_t>(gs_field_get(xyoffset, GS_XYOFFSET_OFY));
  clip = {
      static_cast<int>(gs_field_get(scissor, GS_SCISSOR_X0)), static_cast<int>(gs_field_get(scissor, GS_SCISSOR_Y0)),
      static_cast<int>(gs_field_get(scissor, GS_SCISSOR_X1)), static_cast<int>(gs_field_get(scissor, GS_SCISSOR_Y1))};

  pipe = {};
  pipe.vram = vram;
  // FBP counts 8192-byte units and FBW counts 64-pixel units: FBP 0x70 and FBW 10 give a frame at
  // byte 917504 that is 640 pixels wide.
  pipe.frame_base = static_cast<std::uint32_t>(gs_field_get(frame, GS_FRAME_FBP)) * 8192;
  pipe.frame_width = static_cast<std::uint32_t>(gs_field_get(frame, GS_FRAME_FBW)) * 64;
  pipe.fbmsk = static_cast<std::uint32_t>(gs_field_get(frame, GS_FRAME_FBMSK));
  auto psm = static_cast<std::uint32_t>(gs_field_get(frame, GS_FRAME_PSM));
  if (!colour_storage(psm, pipe.frame))
    problem = "FRAME " + hex(frame) + " names pixel mode " + hex(psm) + ", which cannot be drawn into";

  pipe.sel_a = static_cast<std::uint8_t>(gs_field_get(alpha, GS_ALPHA_A));
  pipe.sel_b = static_cast<std::uint8_t>(gs_field_get(alpha, GS_ALPHA_B));
  pipe.sel_c = static_cast<std::uint8_t>(gs_field_get(alpha, GS_ALPHA_C));
  pipe.sel_d = static_cast<std::uint8_t>(gs_field_get(alpha, GS_ALPHA_D));
  pipe.fix = static_cast<std::int32_t>(gs_field_get(alpha, GS_ALPHA_FIX));
  // This is held apart from problem, so a reserved selector never clears fast.
  if (pipe.sel_a == 3 || pipe.sel_b == 3 || pipe.sel_c == 3 || pipe.sel_d == 3)
    blend_problem = "blending with ALPHA " + hex(alpha) + ", which uses the reserved selector 3";

  // Alpha tests are not modelled: drawing with one on would silently
  // differ from the console, so it stops the machine instead.
  if (gs_field_get(test, GS_TEST_ATE) && gs_field_get(test, GS_TEST_ATST) != 1)
    problem = "TEST " + hex(test) + " turns the alpha test on, which this GS does not model";
  if (gs_field_get(test, GS_TEST_DATE))
    problem = "TEST " + hex(test) + " turns the destination alpha test on, which this GS does not model";
  pipe.depth_test = gs_field_get(test, GS_TEST_ZTE);
  pipe.ztst = static_cast<std::uint8_t>(gs_field_get(test, GS_TEST_ZTST));
  // ZBP uses the same 8192-byte unit as FBP.
  pipe.z_base = static_cast<std::uint32_t>(gs_field_get(zbuf, GS_ZBUF_ZBP)) * 8192;
  auto zpsm = static_cast<std::uint32_t>(gs_field_get(zbuf, GS_ZBUF_PSM));
  // An unknown depth format is only reported while the depth test is on; with the test off it is
  // ignored.
  if (!depth_storage(zpsm, pipe.depth) && pipe.depth_test)
    problem = "depth test with ZBUF " + hex(zbuf) + ", whose depth format " + hex(zpsm) + " does not exist";
  pipe.z_max = pipe.depth == Storage::bits32 ? 0xffffffffu : pipe.depth == Storage::bits24 ? 0xffffffu : 0xffffu;
  // Depth is written only when it is tested and ZMSK is clear.
  pipe.depth_write = pipe.depth_test && !gs_field_get(zbuf, GS_ZBUF_ZMSK);

  // The fast path needs a 32-bit frame with no write mask and no depth test, a scissor box whose
  // pixels lie in memory, and no problem.
  plain = pipe.frame == Storage::bits32 && pipe.fbmsk == 0 && !pipe.depth_test;
  inside_memory = box_inside_memory(clip, vram_bytes);
  fast = plain && inside_memory && problem.empty();
}

// The end is one past the byte of the box's bottom-right pixel, computed in 64 bits. For a 32-bit
// frame at 0, 640 wide, with corner (639, 479): (640 * 479 + 639 + 1) * 4 = 1228800. The depth
// buffer is checked only while it is tested. An empty box draws nothing, so it passes.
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

// All registers are zeroed before both contexts and textures are decoded, so the decoded state
// matches the cleared registers.
void Gs::reset_drawing() {
  regs_.fill(0);
  regs_[GS_PRMODECONT] = 1;  // primitive attributes come from PRIM
  set_prim(0);
  gif_ = {};
  trx_ = {};
  clut_ = {};
  cbp_ = {};
  for (int n : {0, 1}) {
    decode_context(n);
    decode_texture(n);
  }
}

// Each write is logged before it takes effect, including faulting ones.
void Gs::write_register(int reg, std::uint64_t v) {
  if (logging_) [[unlikely]]
    log_.push_back({reg, v});
  switch (reg) {
    // PRIM, RGBAQ and the four XYZ forms return here without the existence check.
    case GS_PRIM: set_prim(v); return;
    case GS_RGBAQ: regs_[GS_RGBAQ] = v; return;
    case GS_XYZ2:
    case GS_XYZF2:
    case GS_XYZ3:
    case GS_XYZF3:
      regs_[reg] = v;
      add_vertex(v, reg == GS_XYZF2 || reg == GS_XYZF3, reg == GS_XYZ2 || reg == GS_XYZF2);
      return;
  }
  // Numbers above 0x7f fail before the list is scanned.
  if (reg > 0x7f || !exists(reg))
    faults_.fault("write to GS general register " + hex(static_cast<std::uint64_t>(reg)) + ", which does not exist");
  regs_[reg] = v;
  // A context is decoded from all six of its registers together, so a write to any of them
  // redecodes the whole context.
  switch (reg) {
    case GS_XYOFFSET_1:
    case GS_SCISSOR_1:
    case GS_ALPHA_1:
    case GS_TEST_1:
    case GS_FRAME_1:
    case GS_ZBUF_1: decode_context(0); return;
    case GS_XYOFFSET_2:
    case GS_SCISSOR_2:
    case GS_ALPHA_2:
    case GS_TEST_2:
    case GS_FRAME_2:
    case GS_ZBUF_2: decode_context(1); return;
    case GS_TRXDIR: start_transfer(v); return;
    // write_texture_register may merge TEX2 into TEX0 and reload the CLUT; that must come first,
    // so the decode sees the merged TEX0.
    case GS_TEX0_1:
    case GS_TEX2_1:
      write_texture_register(reg, v);
      decode_texture(0);
      return;
    case GS_TEX0_2:
    case GS_TEX2_2:
      write_texture_register(reg, v);
      decode_texture(1);
      return;
    case GS_CLAMP_1:
    case GS_TEX1_1: decode_texture(0); return;
    case GS_CLAMP_2:
    case GS_TEX1_2: decode_texture(1); return;
    // TEXA feeds both contexts' texture state.
    case GS_TEXA:
      decode_texture(0);
      decode_texture(1);
      return;
    default: return;  // kept for later readers (texturing) or without effect here
  }
}

// After a primitive: strips and fans keep the vertices the next one shares.
void Gs::next_primitive() {
  // For a strip A, B, C, the queue becomes B, C with two queued, so D then forms B, C, D. A fan A,
  // B, C keeps A and becomes A, C. A line strip A, B keeps B. Every other type starts empty.
  switch (gs_field_get(regs_[GS_PRIM], GS_PRIM_TYPE)) {
    case GS_PRIM_LINE_STRIP: queue_[0] = queue_[1], queued_ = 1; return;
    case GS_PRIM_TRIANGLE_STRIP: queue_[0] = queue_[1], queue_[1] = queue_[2], queued_ = 2; return;
    case GS_PRIM_TRIANGLE_FAN: queue_[1] = queue_[2], queued_ = 2; return;
    default: queued_ = 0;
  }
}

}  // namespace machine
