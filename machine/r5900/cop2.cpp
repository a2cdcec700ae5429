// COP2: VU0 in macro mode. Each field is computed with the lane operations
// of kernel/vu0.h, so the bits are the host build's: VU0's float rules (no
// infinities or NaNs, saturation at the largest finite float, truncating
// conversions), every field one IEEE single operation rounded to nearest.
// The destination mask (.xyzw) picks the fields written; vf0 stays
// (0, 0, 0, 1). One ACC, one Q, one I. FBRST and the random unit belong to
// the machine's VU0 state and are reached through the host.
#include <bit>
#include <cstring>

#include "kernel/vu0.h"
#include "machine/r5900/ops.h"

namespace machine::r5900 {

namespace {

// Op fields: rd = destination register (fd or ft by instruction; vf0 maps
// to the discard register), rs = fs, rt = ft, sa = destination mask
// (x = 8 ... w = 1), imm = fields of fs / ft where an instruction names them.
inline Vu0Lanes L(Core& c, int r) { return vu0_lanes_load(c.state().vf[r]); }

// Stores the lanes of v into the fields that mask selects, with bit 3 for x (to[0]) down to bit 0
// for w (to[3]): mask 0b1010 writes to[0] and to[2] and leaves y and w as they were. A full mask
// of 15 stores all four lanes at once, without the staging copy.
void write(std::uint32_t* to, unsigned mask, Vu0Lanes v) {
  if (mask == 15) {
    vu0_lanes_store(to, v);
    return;
  }
  alignas(16) std::uint32_t t[4];
  vu0_lanes_store(t, v);
  for (int i = 0; i < 4; ++i)
    if ((mask >> (3 - i)) & 1) to[i] = t[i];
}

// Turns a run-time field number (only its low two bits count) into the compile-time broadcast, so
// that every lane holds that field. vdiv, vsqrt and vrsqrt read their result from lane 0 after it.
Vu0Lanes broadcast(Vu0Lanes a, unsigned field) {
  switch (field & 3) {
    case 0: return vu0_lanes_broadcast<0>(a);
    case 1: return vu0_lanes_broadcast<1>(a);
    case 2: return vu0_lanes_broadcast<2>(a);
  }
  return vu0_lanes_broadcast<3>(a);
}

// Applies f lane by lane on plain floats. vmax and vmini use it, and they skip saturation because
// each result is one of the two inputs.
template <typename F>
Vu0Lanes each(Vu0Lanes a, Vu0Lanes b, F f) {
  alignas(16) float x[4], y[4];
  vu0_lanes_store(x, a);
  vu0_lanes_store(y, b);
  for (int i = 0; i < 4; ++i) x[i] = f(x[i], y[i]);
  return vu0_lanes_load(x);
}

// The second operand: 0..3 a broadcast field of ft, 4 all of ft, 5 Q, 6 I.
enum { kFull = 4, kQ = 5, kI = 6 };
template <int src>
Vu0Lanes second(Core& c, const Op* o) {
  if constexpr (src == kFull)
    return L(c, o->rt);
  else if constexpr (src == kQ)
    return vu0_lanes_splat(c.state().q);
  else if constexpr (src == kI)
    return vu0_lanes_splat(c.state().i);
  else
    return vu0_lanes_broadcast<src>(L(c, o->rt));
}

enum Arith { kAdd, kSub, kMul, kMadd, kMsub, kMax, kMin };

// Madd and msub read ACC before write stores the result. A form that both reads ACC and writes it
// (vmadda, vmsuba) therefore sees the old value in every lane. Each sum, difference and product is
// saturated.
template <int arith, int src, bool to_acc>
const Op* vop(Core& c, const Op* o) {
  const Vu0Lanes a = L(c, o->rs), b = second<src>(c, o);
  Vu0Lanes r;
  if constexpr (arith == kAdd)
    r = vu0_lanes_saturate(vu0_lanes_add(a, b));
  else if constexpr (arith == kSub)
    r = vu0_lanes_saturate(vu0_lanes_sub(a, b));
  else if constexpr (arith == kMul)
    r = vu0_lanes_saturate(vu0_lanes_mul(a, b));
  else if constexpr (arith == kMadd)
    r = vu0_lanes_saturate(vu0_lanes_add(vu0_lanes_load(c.state().acc), vu0_lanes_mul(a, b)));
  else if constexpr (arith == kMsub)
    r = vu0_lanes_saturate(vu0_lanes_sub(vu0_lanes_load(c.state().acc), vu0_lanes_mul(a, b)));
  else if constexpr (arith == kMax)
    r = each(a, b, [](float x, float y) { return x > y ? x : y; });
  else
    r = each(a, b, [](float x, float y) { return x < y ? x : y; });
  // The destination mask applies to ACC as much as to a VF register: fields left out of sa keep
  // their old ACC value.
  write(to_acc ? c.state().acc : c.state().vf[o->rd], o->sa, r);
  return o + 1;
}

// One table of seven handlers per arithmetic and destination kind, indexed by src: 0..3 broadcast
// fields, 4 kFull, 5 kQ, 6 kI. The decoder passes fn & 3 or one of those constants.
template <int arith, bool to_acc>
Handler family(int src) {
  static constexpr Handler kForms[7] = {vop<arith, 0, to_acc>, vop<arith, 1, to_acc>, vop<arith, 2, to_acc>,
                                        vop<arith, 3, to_acc>, vop<arith, 4, to_acc>, vop<arith, 5, to_acc>,
                                        vop<arith, 6, to_acc>};
  return kForms[src];
}

const Op* vabs(Core& c, const Op* o) {
  write(c.state().vf[o->rd], o->sa, vu0_lanes_abs(L(c, o->rs)));
  return o + 1;
}
const Op* vmove(Core& c, const Op* o) {
  write(c.state().vf[o->rd], o->sa, L(c, o->rs));
  return o + 1;
}
// The rotated lanes go through the same destination mask as every other write.
const Op* vmr32(Core& c, const Op* o) {
  write(c.state().vf[o->rd], o->sa, vu0_lanes_rotate(L(c, o->rs)));
  return o + 1;
}
// The outer product goes only into ACC, and vopmsub below subtracts its own outer product from
// that ACC. A program therefore pairs the two to get a cross product in fd.
const Op* vopmula(Core& c, const Op* o) {
  write(c.state().acc, o->sa, vu0_lanes_saturate(vu0_lanes_outer_product(L(c, o->rs), L(c, o->rt))));
  return o + 1;
}
const Op* vopmsub(Core& c, const Op* o) {
  const Vu0Lanes r = vu0_lanes_saturate(
      vu0_lanes_sub(vu0_lanes_load(c.state().acc), vu0_lanes_outer_product(L(c, o->rs), L(c, o->rt))));
  write(c.state().vf[o->rd], o->sa, r);
  return o + 1;
}

// Float to fixed point with `frac` fraction bits, and back.
template <int frac>
const Op* vftoi(Core& c, const Op* o) {
  // Scales by 2^frac before truncating, so 1.5 with frac 4 becomes 24.0 and then the integer 24.
  // The float(1 << frac) bits are splatted, because the splat takes raw lane bits.
  Vu0Lanes a = L(c, o->rs);
  if constexpr (frac != 0) a = vu0_lanes_mul(a, vu0_lanes_splat(std::bit_cast<std::uint32_t>(float(1 << frac))));
  write(c.state().vf[o->rd], o->sa, vu0_lanes_truncate(a));
  return o + 1;
}
template <int frac>
const Op* vitof(Core& c, const Op* o) {
  alignas(16) std::uint32_t in[4];
  alignas(16) float out[4];
  std::memcpy(in, c.state().vf[o->rs], 16);
  // Reads each field's bits as a signed integer and divides by 2^frac: 24 with frac 4 gives 1.5,
  // and -16 with frac 4 gives -1.0.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(static_cast<std::int32_t>(in[i])) / float(1 << frac);
  write(c.state().vf[o->rd], o->sa, vu0_lanes_load(out));
  return o + 1;
}

// The divide unit: imm holds fsf (bits 0-1) and ftf (bits 2-3). Q is
// ready at once; vwaitq has nothing to wait for.
std::uint32_t lane0(Vu0Lanes v) { return std::bit_cast<std::uint32_t>(vu0_lanes_field<0>(v)); }
const Op* vdiv(Core& c, const Op* o) {
  // The low two bits of imm (fsf) pick the field of fs, and bits 2-3 (ftf) pick the field of ft.
  // Both are broadcast, so lane 0 of the quotient is the result that goes to Q.
  c.state().q = lane0(vu0_quotient(broadcast(L(c, o->rs), o->imm), broadcast(L(c, o->rt), o->imm >> 2)));
  return o + 1;
}
const Op* vsqrt(Core& c, const Op* o) {
  // Takes the root of |ft|, so -4.0 gives 2.0 rather than a NaN.
  c.state().q = lane0(vu0_lanes_sqrt(vu0_lanes_abs(broadcast(L(c, o->rt), o->imm >> 2))));
  return o + 1;
}
const Op* vrsqrt(Core& c, const Op* o) {
  // Q = fs / sqrt(|ft|) on the chosen fields. The division goes through vu0_quotient like vdiv's.
  const Vu0Lanes root = vu0_lanes_sqrt(vu0_lanes_abs(broadcast(L(c, o->rt), o->imm >> 2)));
  c.state().q = lane0(vu0_quotient(broadcast(L(c, o->rs), o->imm), root));
  return o + 1;
}
const Op* vnop(Core&, const Op* o) { return o + 1; }

// The random unit, on the machine's VU0 state.
const Op* vrinit(Core& c, const Op* o) {
  // Seeds the random unit with the raw bits of fs's field fsf.
  c.host().vu0_r_init(c.state().vf[o->rs][o->imm & 3]);
  return o + 1;
}
const Op* vrnext(Core& c, const Op* o) {
  // R's raw bits are splatted into the masked fields of ft.
  write(c.state().vf[o->rd], o->sa, vu0_lanes_splat(c.host().vu0_r_next()));
  return o + 1;
}
const Op* vrget(Core& c, const Op* o) {
  write(c.state().vf[o->rd], o->sa, vu0_lanes_splat(c.host().vu0_r_read()));
  return o + 1;
}

// Integer registers: rd = id, rs = is, rt = it, imm the 5-bit immediate.
// The fields are 5 bits wide but VU0 has 16 integer registers; a field
// above 15 names none, and the instruction faults (the decoder checks).
const Op* vi_beyond_15(Core& c, const Op* o) {
  // Stops the run through the core's fault path, with a message naming the register range.
  c.fault(o, "a VI register field above 15 (VU0's integer registers are vi0..vi15)");
}
void set_vi(Core& c, int r, std::uint32_t v) {
  // vi0 stays zero, so writes to it are dropped. Every other result keeps only its low 16 bits:
  // 0xFFFF + 1 stores 0.
  if (r != 0) c.state().vi[r] = static_cast<std::uint16_t>(v);
}
// The 16-bit operands are promoted to int before the operation, and any carry or borrow is cut off
// by set_vi.
const Op* viadd(Core& c, const Op* o) { set_vi(c, o->rd, c.state().vi[o->rs] + c.state().vi[o->rt]); return o + 1; }
const Op* visub(Core& c, const Op* o) { set_vi(c, o->rd, c.state().vi[o->rs] - c.state().vi[o->rt]); return o + 1; }
const Op* viand(Core& c, const Op* o) { set_vi(c, o->rd, c.state().vi[o->rs] & c.state().vi[o->rt]); return o + 1; }
const Op* vior(Core& c, const Op* o) { set_vi(c, o->rd, c.state().vi[o->rs] | c.state().vi[o->rt]); return o + 1; }
// imm holds the sign-extended 5-bit immediate as a 32-bit value: vi = 3 with imm -1 (0xFFFFFFFF)
// wraps to 2 after truncation.
const Op* viaddi(Core& c, const Op* o) { set_vi(c, o->rt, c.state().vi[o->rs] + o->imm); return o + 1; }
// Takes the low 16 bits of the raw field bits (fsf in imm) of fs, not a float-to-integer
// conversion.
const Op* vmtir(Core& c, const Op* o) { set_vi(c, o->rt, c.state().vf[o->rs][o->imm & 3]); return o + 1; }
const Op* vmfir(Core& c, const Op* o) {
  // Sign-extends the 16-bit VI value, so 0xFFFF becomes the integer bits 0xFFFFFFFF in each masked
  // field, with no float conversion.
  const auto v = static_cast<std::uint32_t>(static_cast<std::int16_t>(c.state().vi[o->rs]));
  write(c.state().vf[o->rd], o->sa, vu0_lanes_splat(v));
  return o + 1;
}

// Moves between the core's registers and VU0's: rt = GPR, rd = VU register.
constexpr std::uint8_t kViR = 20, kViI = 21, kViQ = 22, kViFbrst = 28;
const Op* qmfc2(Core& c, const Op* o) {
  // Copies all 128 bits of the VF register into the GPR.
  std::memcpy(c.state().gpr[o->rt], c.state().vf[o->rd], 16);
  return o + 1;
}
const Op* qmtc2(Core& c, const Op* o) {
  std::memcpy(c.state().vf[o->rd], c.state().gpr[o->rt], 16);
  return o + 1;
}
// Numbers below 16 are VI registers, and 16, 17 and 18 are status, MAC and clip. R and FBRST are
// read from the machine's VU0 state through the host. Any other number reads 0. The result is
// sign-extended from 32 bits into the GPR.
const Op* cfc2(Core& c, const Op* o) {
  CpuState& s = c.state();
  std::uint32_t v = 0;
  if (o->rd < 16)
    v = s.vi[o->rd];
  else
    switch (o->rd) {
      case 16: v = s.status; break;
      case 17: v = s.mac; break;
      case 18: v = s.clip; break;
      case kViR: v = c.host().vu0_r_read(); break;
      case kViI: v = s.i; break;
      case kViQ: v = s.q; break;
      case kViFbrst: v = c.host().vu0_fbrst(); break;
    }
  s.gpr[o->rt][0] = sx32(v);
  return o + 1;
}
// Only the VI registers, R, I, Q and FBRST take writes; a write to any other control number,
// status, MAC and clip among them, has no effect. A write to vi0 is dropped by set_vi.
const Op* ctc2(Core& c, const Op* o) {
  CpuState& s = c.state();
  const auto v = static_cast<std::uint32_t>(s.gpr[o->rt][0]);
  if (o->rd < 16)
    set_vi(c, o->rd, v);
  else
    switch (o->rd) {
      case kViR: c.host().vu0_r_init(v); break;
      case kViI: s.i = v; break;
      case kViQ: s.q = v; break;
      case kViFbrst: c.host().vu0_set_fbrst(v); break;
    }
  return o + 1;
}

// lqc2 / sqc2: quadwords, which must be aligned.
const Op* lqc2(Core& c, const Op* o) {
  // The address is the low 32 bits of the base plus the signed offset, wrapping at 32 bits. The
  // alignment check comes before any memory access, so a misaligned load touches nothing.
  const std::uint32_t addr = static_cast<std::uint32_t>(c.state().gpr[o->rs][0]) + o->imm;
  if (addr & 15) c.fault(o, "lqc2 from an address that is not quadword aligned");
  c.load128(o, addr, c.state().vf[o->rt]);
  return o + 1;
}
const Op* sqc2(Core& c, const Op* o) {
  const std::uint32_t addr = static_cast<std::uint32_t>(c.state().gpr[o->rs][0]) + o->imm;
  if (addr & 15) c.fault(o, "sqc2 to an address that is not quadword aligned");
  c.store128(o, addr, c.state().vf[o->rt]);
  return o + 1;
}

// vf0 becomes the discard register here, so an instruction that names vf0 as its destination
// leaves it at (0, 0, 0, 1).
std::uint8_t vdest(std::uint8_t r) { return field::dest(r); }

// An instruction with VI fields: `fields` is their bits or'd together, so
// bit 4 is set when one of them is above 15.
Decoded vi(Decoded d, unsigned fields) {
  if (fields & 16) d.op.fn = vi_beyond_15;
  return d;
}

}  // namespace

Decoded decode_lqc2_sqc2(std::uint32_t w) {
  using namespace field;
  // Only the load's destination goes through vdest. sqc2 only reads its register, so it keeps rt
  // as it stands.
  if (op(w) == 0x36) return {{lqc2, rs(w), vdest(rt(w)), 0, 0, simm(w)}, "lqc2", "%X, %m"};
  return {{sqc2, rs(w), rt(w), 0, 0, simm(w)}, "sqc2", "%X, %m"};
}

Decoded decode_cop2(std::uint32_t w) {
  using namespace field;
  // Bits 21-24 are the destination mask (x is bit 24). Instructions that name fields read the same
  // bits: fsf from bits 21-22 and ftf from bits 23-24.
  const auto mask = static_cast<std::uint8_t>((w >> 21) & 15);
  const std::uint8_t fs = rd(w), ft = rt(w), fd = sa(w);
  const std::uint32_t fields = ((w >> 21) & 3) | (((w >> 23) & 3) << 2);  // fsf, ftf
  // Special1 forms write fd; special2 forms write ACC or ft.
  auto to_fd = [&](Handler fn, const char* name, const char* format) {
    return Decoded{{fn, fs, ft, vdest(fd), mask, fields}, name, format};
  };
  auto to_ft = [&](Handler fn, const char* name, const char* format) {
    return Decoded{{fn, fs, ft, vdest(ft), mask, fields}, name, format};
  };
  // With bit 25 clear, the word is a register move chosen by rs. Bit 0, the interlock flag,
  // changes only the printed name.
  if (!(w & (1u << 25))) {
    const bool interlock = w & 1;
    switch (rs(w)) {
      case 0x01: return {{qmfc2, 0, dest(rt(w)), fs, 0, 0}, interlock ? "qmfc2.i" : "qmfc2", "%t, %W"};
      case 0x02: return {{cfc2, 0, dest(rt(w)), fs, 0, 0}, interlock ? "cfc2.i" : "cfc2", "%t, %I"};
      case 0x05: return {{qmtc2, 0, rt(w), vdest(fs), 0, 0}, interlock ? "qmtc2.i" : "qmtc2", "%t, %W"};
      case 0x06: return {{ctc2, 0, rt(w), fs, 0, 0}, interlock ? "ctc2.i" : "ctc2", "%t, %I"};
    }
    return unknown(w);
  }
  const unsigned fn = funct(w);
  // In the first 28 functions, each group of four shares one operation, and the low two bits pick
  // the broadcast field of ft: fn 0x02 is vaddz.
  const int bc = static_cast<int>(fn & 3);
  static const char* const kBc3 = "%B%x%V, %W, %X%B";
  static const char* const kBcAcc = "%B%x$ACC, %W, %X%B";
  // Functions 0x3c-0x3f are special2. There the fd field extends the opcode, and ACC or ft is the
  // destination.
  if (fn < 0x3c) {
    switch (fn >> 2) {
      case 0x0: return to_fd(family<kAdd, false>(bc), "vadd", kBc3);
      case 0x1: return to_fd(family<kSub, false>(bc), "vsub", kBc3);
      case 0x2: return to_fd(family<kMadd, false>(bc), "vmadd", kBc3);
      case 0x3: return to_fd(family<kMsub, false>(bc), "vmsub", kBc3);
      case 0x4: return to_fd(family<kMax, false>(bc), "vmax", kBc3);
      case 0x5: return to_fd(family<kMin, false>(bc), "vmini", kBc3);
      case 0x6: return to_fd(family<kMul, false>(bc), "vmul", kBc3);
    }
    switch (fn) {
      case 0x1c: return to_fd(family<kMul, false>(kQ), "vmulq", "%x%V, %W, $Q");
      case 0x1d: return to_fd(family<kMax, false>(kI), "vmaxi", "%x%V, %W, $I");
      case 0x1e: return to_fd(family<kMul, false>(kI), "vmuli", "%x%V, %W, $I");
      case 0x1f: return to_fd(family<kMin, false>(kI), "vminii", "%x%V, %W, $I");
      case 0x20: return to_fd(family<kAdd, false>(kQ), "vaddq", "%x%V, %W, $Q");
      case 0x21: return to_fd(family<kMadd, false>(kQ), "vmaddq", "%x%V, %W, $Q");
      case 0x22: return to_fd(family<kAdd, false>(kI), "vaddi", "%x%V, %W, $I");
      case 0x23: return to_fd(family<kMadd, false>(kI), "vmaddi", "%x%V, %W, $I");
      case 0x24: return to_fd(family<kSub, false>(kQ), "vsubq", "%x%V, %W, $Q");
      case 0x25: return to_fd(family<kMsub, false>(kQ), "vmsubq", "%x%V, %W, $Q");
      case 0x26: return to_fd(family<kSub, false>(kI), "vsubi", "%x%V, %W, $I");
      case 0x27: return to_fd(family<kMsub, false>(kI), "vmsubi", "%x%V, %W, $I");
      case 0x28: return to_fd(family<kAdd, false>(kFull), "vadd", "%x%V, %W, %X");
      case 0x29: return to_fd(family<kMadd, false>(kFull), "vmadd", "%x%V, %W, %X");
      case 0x2a: return to_fd(family<kMul, false>(kFull), "vmul", "%x%V, %W, %X");
      case 0x2b: return to_fd(family<kMax, false>(kFull), "vmax", "%x%V, %W, %X");
      case 0x2c: return to_fd(family<kSub, false>(kFull), "vsub", "%x%V, %W, %X");
      case 0x2d: return to_fd(family<kMsub, false>(kFull), "vmsub", "%x%V, %W, %X");
      case 0x2e: return to_fd(vopmsub, "vopmsub", "%x%V, %W, %X");
      case 0x2f: return to_fd(family<kMin, false>(kFull), "vmini", "%x%V, %W, %X");
      case 0x30: return vi({{viadd, fs, ft, fd, 0, 0}, "viadd", "$vi%a, $vi%n, $vi%r"}, fs | ft | fd);
      case 0x31: return vi({{visub, fs, ft, fd, 0, 0}, "visub", "$vi%a, $vi%n, $vi%r"}, fs | ft | fd);
      case 0x32: {
        // Moves the 5-bit fd field to the top of an int32 and shifts it back arithmetically: 0x1f
        // gives -1 and 0x0f gives 15.
        const std::uint32_t imm5 = static_cast<std::uint32_t>(static_cast<std::int32_t>(fd << 27) >> 27);
        return vi({{viaddi, fs, ft, 0, 0, imm5}, "viaddi", "$vi%r, $vi%n, %a"}, fs | ft);
      }
      case 0x34: return vi({{viand, fs, ft, fd, 0, 0}, "viand", "$vi%a, $vi%n, $vi%r"}, fs | ft | fd);
      case 0x35: return vi({{vior, fs, ft, fd, 0, 0}, "vior", "$vi%a, $vi%n, $vi%r"}, fs | ft | fd);
    }
    return unknown(w);
  }
  // The special2 opcode is fd * 4 + (fn & 3): vdiv has fd 0x0e and fn 0x3c, giving 0x38.
  const unsigned op2 = (static_cast<unsigned>(fd) << 2) | (fn & 3);
  // Groups 0-3 and 6 of the special2 opcodes are the broadcast ACC forms; fn & 3 is again the
  // field of ft.
  switch (op2 >> 2) {
    case 0x0: return to_ft(family<kAdd, true>(bc), "vadda", kBcAcc);
    case 0x1: return to_ft(family<kSub, true>(bc), "vsuba", kBcAcc);
    case 0x2: return to_ft(family<kMadd, true>(bc), "vmadda", kBcAcc);
    case 0x3: return to_ft(family<kMsub, true>(bc), "vmsuba", kBcAcc);
    case 0x6: return to_ft(family<kMul, true>(bc), "vmula", kBcAcc);
  }
  switch (op2) {
    case 0x10: return to_ft(vitof<0>, "vitof0", "%x%X, %W");
    case 0x11: return to_ft(vitof<4>, "vitof4", "%x%X, %W");
    case 0x12: return to_ft(vitof<12>, "vitof12", "%x%X, %W");
    case 0x13: return to_ft(vitof<15>, "vitof15", "%x%X, %W");
    case 0x14: return to_ft(vftoi<0>, "vftoi0", "%x%X, %W");
    case 0x15: return to_ft(vftoi<4>, "vftoi4", "%x%X, %W");
    case 0x16: return to_ft(vftoi<12>, "vftoi12", "%x%X, %W");
    case 0x17: return to_ft(vftoi<15>, "vftoi15", "%x%X, %W");
    case 0x1c: return to_ft(family<kMul, true>(kQ), "vmulaq", "%x$ACC, %W, $Q");
    case 0x1d: return to_ft(vabs, "vabs", "%x%X, %W");
    case 0x1e: return to_ft(family<kMul, true>(kI), "vmulai", "%x$ACC, %W, $I");
    case 0x20: return to_ft(family<kAdd, true>(kQ), "vaddaq", "%x$ACC, %W, $Q");
    case 0x21: return to_ft(family<kMadd, true>(kQ), "vmaddaq", "%x$ACC, %W, $Q");
    case 0x22: return to_ft(family<kAdd, true>(kI), "vaddai", "%x$ACC, %W, $I");
    case 0x23: return to_ft(family<kMadd, true>(kI), "vmaddai", "%x$ACC, %W, $I");
    case 0x24: return to_ft(family<kSub, true>(kQ), "vsubaq", "%x$ACC, %W, $Q");
    case 0x25: return to_ft(family<kMsub, true>(kQ), "vmsubaq", "%x$ACC, %W, $Q");
    case 0x26: return to_ft(family<kSub, true>(kI), "vsubai", "%x$ACC, %W, $I");
    case 0x27: return to_ft(family<kMsub, true>(kI), "vmsubai", "%x$ACC, %W, $I");
    case 0x28: return to_ft(family<kAdd, true>(kFull), "vadda", "%x$ACC, %W, %X");
    case 0x29: return to_ft(family<kMadd, true>(kFull), "vmadda", "%x$ACC, %W, %X");
    case 0x2a: return to_ft(family<kMul, true>(kFull), "vmula", "%x$ACC, %W, %X");
    case 0x2c: return to_ft(family<kSub, true>(kFull), "vsuba", "%x$ACC, %W, %X");
    case 0x2d: return to_ft(family<kMsub, true>(kFull), "vmsuba", "%x$ACC, %W, %X");
    case 0x2e: return to_ft(vopmula, "vopmula", "%x$ACC, %W, %X");
    case 0x2f: return to_ft(vnop, "vnop", "");
    case 0x30: return to_ft(vmove, "vmove", "%x%X, %W");
    case 0x31: return to_ft(vmr32, "vmr32", "%x%X, %W");
    case 0x38: return to_ft(vdiv, "vdiv", "$Q, %W%f, %X%g");
    case 0x39: return to_ft(vsqrt, "vsqrt", "$Q, %X%g");
    case 0x3a: return to_ft(vrsqrt, "vrsqrt", "$Q, %W%f, %X%g");
    case 0x3b: return to_ft(vnop, "vwaitq", "");
    // vmtir writes vi ft and reads vf fs, so only ft is checked as a VI field. vmfir reads vi fs,
    // so only fs is checked there.
    case 0x3c: return vi({{vmtir, fs, ft, 0, 0, fields}, "vmtir", "$vi%r, %W%f"}, ft);
    case 0x3d: return vi({{vmfir, fs, ft, vdest(ft), mask, 0}, "vmfir", "%x%X, $vi%n"}, fs);
    case 0x40: return to_ft(vrnext, "vrnext", "%x%X, $R");
    case 0x41: return to_ft(vrget, "vrget", "%x%X, $R");
    case 0x42: return to_ft(vrinit, "vrinit", "$R, %W%f");
  }
  return unknown(w);
}

}  // namespace machine::r5900
