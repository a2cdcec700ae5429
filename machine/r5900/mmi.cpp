// The R5900's multimedia instructions (MMI): 128-bit registers as words,
// halfwords or bytes; the pipeline-1 multiply and divide (HI1/LO1); madd.
#include <cstring>

#include "machine/r5900/ops.h"

namespace machine::r5900 {

namespace detail {
// Factories for the pipeline-1 multiply, divide and HI1/LO1 move handlers; decode_mmi calls one
// for each matching word and stores the Handler it returns.
Handler mult1();
Handler multu1();
Handler div1();
Handler divu1();
Handler mfhi1();
Handler mflo1();
Handler mthi1();
Handler mtlo1();
// decode_mmi passes unit 0 for madd/maddu and unit 1 for madd1/maddu1, with is_signed telling the
// signed form from the unsigned one.
Handler madd_form(int unit, bool is_signed);
}  // namespace detail

namespace {

// A 16-byte register seen as n lanes of T: 4 words, 8 halfwords or 16 bytes, since n = 16 /
// sizeof(T).
template <typename T>
struct Lanes {
  static constexpr int n = 16 / sizeof(T);
  T v[n];
};
template <typename T>
Lanes<T> get(Core& c, int r) {
  Lanes<T> l;
  // memcpy copies all 128 bits byte for byte, so lane i is the i-th T in memory order; on a
  // little-endian host lane 0 holds the least significant bits.
  std::memcpy(l.v, c.state().gpr[r], 16);
  return l;
}
template <typename T>
void put(Core& c, int r, const Lanes<T>& l) {
  std::memcpy(c.state().gpr[r], l.v, 16);
}

// rd = f(rs lane, rt lane) on every lane.
template <typename T, T (*f)(T, T)>
const Op* lanewise(Core& c, const Op* o) {
  // Both operands are copied out before rd is written, so rd may name the same register as rs or
  // rt.
  const Lanes<T> a = get<T>(c, o->rs), b = get<T>(c, o->rt);
  Lanes<T> r;
  for (int i = 0; i < Lanes<T>::n; ++i) r.v[i] = f(a.v[i], b.v[i]);
  put(c, o->rd, r);
  return o + 1;
}
template <typename T>
T add(T a, T b) { return static_cast<T>(a + b); }
template <typename T>
T sub(T a, T b) { return static_cast<T>(a - b); }
template <typename T>
T gt(T a, T b) { return a > b ? static_cast<T>(~T{0}) : T{0}; }
template <typename T>
T eq(T a, T b) { return a == b ? static_cast<T>(~T{0}) : T{0}; }
template <typename T>
T max(T a, T b) { return a > b ? a : b; }
template <typename T>
T min(T a, T b) { return a < b ? a : b; }

const Op* pand(Core& c, const Op* o) {
  // Bitwise ops need no lane view and work on the two 64-bit halves; each half is read before it
  // is written, so rd may alias rs or rt.
  for (int i = 0; i < 2; ++i) c.state().gpr[o->rd][i] = c.state().gpr[o->rs][i] & c.state().gpr[o->rt][i];
  return o + 1;
}
const Op* por(Core& c, const Op* o) {
  for (int i = 0; i < 2; ++i) c.state().gpr[o->rd][i] = c.state().gpr[o->rs][i] | c.state().gpr[o->rt][i];
  return o + 1;
}
const Op* pxor(Core& c, const Op* o) {
  for (int i = 0; i < 2; ++i) c.state().gpr[o->rd][i] = c.state().gpr[o->rs][i] ^ c.state().gpr[o->rt][i];
  return o + 1;
}
const Op* pnor(Core& c, const Op* o) {
  for (int i = 0; i < 2; ++i) c.state().gpr[o->rd][i] = ~(c.state().gpr[o->rs][i] | c.state().gpr[o->rt][i]);
  return o + 1;
}

// Interleaves the low (upper = false) or high halves of rt and rs, rt's
// lane first.
template <typename T, bool upper>
const Op* pext(Core& c, const Op* o) {
  // For words, the lower form gives {t0, s0, t1, s1} and the upper form gives {t2, s2, t3, s3}.
  const Lanes<T> s = get<T>(c, o->rs), t = get<T>(c, o->rt);
  constexpr int half = Lanes<T>::n / 2;
  Lanes<T> r;
  for (int i = 0; i < half; ++i) {
    r.v[2 * i] = t.v[i + (upper ? half : 0)];
    r.v[2 * i + 1] = s.v[i + (upper ? half : 0)];
  }
  put(c, o->rd, r);
  return o + 1;
}
// The even lanes of rt, then those of rs.
template <typename T>
const Op* ppac(Core& c, const Op* o) {
  const Lanes<T> s = get<T>(c, o->rs), t = get<T>(c, o->rt);
  constexpr int half = Lanes<T>::n / 2;
  Lanes<T> r;
  for (int i = 0; i < half; ++i) {
    // For halfwords, rd becomes t0, t2, t4, t6, s0, s2, s4, s6.
    r.v[i] = t.v[2 * i];
    r.v[i + half] = s.v[2 * i];
  }
  put(c, o->rd, r);
  return o + 1;
}
const Op* pcpyld(Core& c, const Op* o) {
  // rd's low doubleword takes rt's low one and its high doubleword takes rs's low one; locals make
  // aliasing of rd harmless.
  const std::uint64_t lo = c.state().gpr[o->rt][0], hi = c.state().gpr[o->rs][0];
  c.state().gpr[o->rd][0] = lo;
  c.state().gpr[o->rd][1] = hi;
  return o + 1;
}
const Op* pcpyud(Core& c, const Op* o) {
  // Mirror of pcpyld on the high doublewords: rd low gets rs high and rd high gets rt high.
  const std::uint64_t lo = c.state().gpr[o->rs][1], hi = c.state().gpr[o->rt][1];
  c.state().gpr[o->rd][0] = lo;
  c.state().gpr[o->rd][1] = hi;
  return o + 1;
}
const Op* pcpyh(Core& c, const Op* o) {
  const Lanes<std::uint16_t> t = get<std::uint16_t>(c, o->rt);
  Lanes<std::uint16_t> r;
  for (int i = 0; i < 4; ++i) {
    // Halfword 0 fills lanes 0 to 3 and halfword 4, the lowest halfword of the upper doubleword,
    // fills lanes 4 to 7.
    r.v[i] = t.v[0];
    r.v[i + 4] = t.v[4];
  }
  put(c, o->rd, r);
  return o + 1;
}
// Word permutations of rt: r[i] = rt[order[i]].
template <int a, int b, int c2, int d>
const Op* permute(Core& c, const Op* o) {
  const Lanes<std::uint32_t> t = get<std::uint32_t>(c, o->rt);
  // pexew <2,1,0,3> swaps words 0 and 2, prot3w <1,2,0,3> rotates the low three words (r0 = t1, r1
  // = t2, r2 = t0), and pexcw <0,2,1,3> swaps words 1 and 2.
  put(c, o->rd, Lanes<std::uint32_t>{{t.v[a], t.v[b], t.v[c2], t.v[d]}});
  return o + 1;
}
template <typename T, int kind>  // 0 left, 1 logical right, 2 arithmetic right
const Op* pshift(Core& c, const Op* o) {
  Lanes<T> t = get<T>(c, o->rt);
  // The instruction's shift amount is masked to the lane width, 15 for halfwords and 31 for words,
  // so sa 20 on halfwords shifts by 4.
  const unsigned s = o->sa & (sizeof(T) * 8 - 1);
  using Signed = std::make_signed_t<T>;
  // The arithmetic form casts to the signed type so that >> copies the sign bit, which C++20
  // guarantees for negative values.
  for (T& v : t.v)
    v = kind == 0 ? static_cast<T>(v << s)
        : kind == 1 ? static_cast<T>(v >> s)
                    : static_cast<T>(static_cast<Signed>(v) >> s);
  put(c, o->rd, t);
  return o + 1;
}
const Op* pmfhi(Core& c, const Op* o) {
  // Both 64-bit halves of hi are copied; pmflo, pmthi and pmtlo move the same pair of halves.
  c.state().gpr[o->rd][0] = c.state().hi[0];
  c.state().gpr[o->rd][1] = c.state().hi[1];
  return o + 1;
}
const Op* pmflo(Core& c, const Op* o) {
  c.state().gpr[o->rd][0] = c.state().lo[0];
  c.state().gpr[o->rd][1] = c.state().lo[1];
  return o + 1;
}
const Op* pmthi(Core& c, const Op* o) {
  c.state().hi[0] = c.state().gpr[o->rs][0];
  c.state().hi[1] = c.state().gpr[o->rs][1];
  return o + 1;
}
const Op* pmtlo(Core& c, const Op* o) {
  c.state().lo[0] = c.state().gpr[o->rs][0];
  c.state().lo[1] = c.state().gpr[o->rs][1];
  return o + 1;
}
// Leading bits equal to the sign bit, less one, of each low word of rs.
const Op* plzcw(Core& c, const Op* o) {
  std::uint64_t r = 0;
  for (int i = 0; i < 2; ++i) {
    // Only the low doubleword of rs is read, one 32-bit word per pass, and only rd's low
    // doubleword is written.
    std::uint32_t v = static_cast<std::uint32_t>(c.state().gpr[o->rs][0] >> (32 * i));
    // Inverting a negative word turns leading sign copies into leading zeros, so one count serves
    // both signs.
    if (v & 0x80000000u) v = ~v;
    // __builtin_clz(0) is undefined, so a word whose 32 bits all equal the sign bit is given 31
    // directly; for 0x00010000, clz is 15 and the result is 14.
    const std::uint64_t n = v == 0 ? 31 : static_cast<std::uint64_t>(__builtin_clz(v) - 1);
    r |= n << (32 * i);
  }
  c.state().gpr[o->rd][0] = r;
  return o + 1;
}
// rs:rt shifted right by SA bytes; the low 128 bits.
const Op* qfsrv(Core& c, const Op* o) {
  std::uint8_t both[32];
  // rt fills bytes 0 to 15 and rs fills bytes 16 to 31, so reading 16 bytes at an offset shifts
  // the pair right.
  std::memcpy(both, c.state().gpr[o->rt], 16);
  std::memcpy(both + 16, c.state().gpr[o->rs], 16);
  // The count comes from the core's sa state, not from the instruction's sa field, which is the
  // sub-function code here; masking to 15 keeps the copy inside both. With 3, rd gets rt bytes 3
  // to 15 followed by rs bytes 0 to 2.
  const unsigned bytes = c.state().sa & 15;
  std::uint8_t r[16];
  std::memcpy(r, both + bytes, 16);
  std::memcpy(c.state().gpr[o->rd], r, 16);
  return o + 1;
}

Decoded m(Handler fn, const char* name, const char* format, std::uint32_t w) {
  using namespace field;
  // Every decoded form carries rs, rt, rd and sa from the word, even where the handler reads only
  // some of them.
  return {{fn, rs(w), rt(w), dest(rd(w)), sa(w), 0}, name, format};
}
constexpr const char* kRdRsRt = "%d, %s, %t";
constexpr const char* kRdRt = "%d, %t";
constexpr const char* kRdRtSa = "%d, %t, %a";

Decoded mmi0(std::uint32_t w) {
  // The sa field serves here as a sub-function code; any value not listed falls through to
  // unknown(w).
  switch (field::sa(w)) {
    case 0x00: return m(lanewise<std::uint32_t, add<std::uint32_t>>, "paddw", kRdRsRt, w);
    case 0x01: return m(lanewise<std::uint32_t, sub<std::uint32_t>>, "psubw", kRdRsRt, w);
    case 0x02: return m(lanewise<std::int32_t, gt<std::int32_t>>, "pcgtw", kRdRsRt, w);
    case 0x03: return m(lanewise<std::int32_t, max<std::int32_t>>, "pmaxw", kRdRsRt, w);
    case 0x04: return m(lanewise<std::uint16_t, add<std::uint16_t>>, "paddh", kRdRsRt, w);
    case 0x05: return m(lanewise<std::uint16_t, sub<std::uint16_t>>, "psubh", kRdRsRt, w);
    case 0x06: return m(lanewise<std::int16_t, gt<std::int16_t>>, "pcgth", kRdRsRt, w);
    case 0x07: return m(lanewise<std::int16_t, max<std::int16_t>>, "pmaxh", kRdRsRt, w);
    case 0x08: return m(lanewise<std::uint8_t, add<std::uint8_t>>, "paddb", kRdRsRt, w);
    case 0x09: return m(lanewise<std::uint8_t, sub<std::uint8_t>>, "psubb", kRdRsRt, w);
    case 0x0a: return m(lanewise<std::int8_t, gt<std::int8_t>>, "pcgtb", kRdRsRt, w);
    case 0x12: return m(pext<std::uint32_t, false>, "pextlw", kRdRsRt, w);
    case 0x13: return m(ppac<std::uint32_t>, "ppacw", kRdRsRt, w);
    case 0x16: return m(pext<std::uint16_t, false>, "pextlh", kRdRsRt, w);
    case 0x17: return m(ppac<std::uint16_t>, "ppach", kRdRsRt, w);
    case 0x1a: return m(pext<std::uint8_t, false>, "pextlb", kRdRsRt, w);
    case 0x1b: return m(ppac<std::uint8_t>, "ppacb", kRdRsRt, w);
  }
  return unknown(w);
}
Decoded mmi1(std::uint32_t w) {
  // Same scheme as mmi0: min is signed, equality uses unsigned lanes.
  switch (field::sa(w)) {
    case 0x02: return m(lanewise<std::uint32_t, eq<std::uint32_t>>, "pceqw", kRdRsRt, w);
    case 0x03: return m(lanewise<std::int32_t, min<std::int32_t>>, "pminw", kRdRsRt, w);
    case 0x06: return m(lanewise<std::uint16_t, eq<std::uint16_t>>, "pceqh", kRdRsRt, w);
    case 0x07: return m(lanewise<std::int16_t, min<std::int16_t>>, "pminh", kRdRsRt, w);
    case 0x0a: return m(lanewise<std::uint8_t, eq<std::uint8_t>>, "pceqb", kRdRsRt, w);
    case 0x12: return m(pext<std::uint32_t, true>, "pextuw", kRdRsRt, w);
    case 0x16: return m(pext<std::uint16_t, true>, "pextuh", kRdRsRt, w);
    case 0x1a: return m(pext<std::uint8_t, true>, "pextub", kRdRsRt, w);
    case 0x1b: return m(qfsrv, "qfsrv", kRdRsRt, w);
  }
  return unknown(w);
}
Decoded mmi2(std::uint32_t w) {
  switch (field::sa(w)) {
    case 0x08: return m(pmfhi, "pmfhi", "%d", w);
    case 0x09: return m(pmflo, "pmflo", "%d", w);
    case 0x0e: return m(pcpyld, "pcpyld", kRdRsRt, w);
    case 0x12: return m(pand, "pand", kRdRsRt, w);
    case 0x13: return m(pxor, "pxor", kRdRsRt, w);
    case 0x1e: return m(permute<2, 1, 0, 3>, "pexew", kRdRt, w);
    case 0x1f: return m(permute<1, 2, 0, 3>, "prot3w", kRdRt, w);
  }
  return unknown(w);
}
Decoded mmi3(std::uint32_t w) {
  switch (field::sa(w)) {
    case 0x08: return m(pmthi, "pmthi", "%s", w);
    case 0x09: return m(pmtlo, "pmtlo", "%s", w);
    case 0x0e: return m(pcpyud, "pcpyud", kRdRsRt, w);
    case 0x12: return m(por, "por", kRdRsRt, w);
    case 0x13: return m(pnor, "pnor", kRdRsRt, w);
    case 0x1b: return m(pcpyh, "pcpyh", kRdRt, w);
    case 0x1e: return m(permute<0, 2, 1, 3>, "pexcw", kRdRt, w);
  }
  return unknown(w);
}

}  // namespace

Decoded decode_mmi(std::uint32_t w) {
  // funct 0x08, 0x28, 0x09 and 0x29 lead to the sub-tables mmi0, mmi1, mmi2 and mmi3, which then
  // switch on sa; for the shift forms at 0x34 to 0x3f, sa is the shift amount itself.
  switch (field::funct(w)) {
    case 0x00: return m(detail::madd_form(0, true), "madd", kRdRsRt, w);
    case 0x01: return m(detail::madd_form(0, false), "maddu", kRdRsRt, w);
    case 0x04: return m(plzcw, "plzcw", "%d, %s", w);
    case 0x08: return mmi0(w);
    case 0x09: return mmi2(w);
    case 0x10: return m(detail::mfhi1(), "mfhi1", "%d", w);
    case 0x11: return m(detail::mthi1(), "mthi1", "%s", w);
    case 0x12: return m(detail::mflo1(), "mflo1", "%d", w);
    case 0x13: return m(detail::mtlo1(), "mtlo1", "%s", w);
    case 0x18: return m(detail::mult1(), "mult1", kRdRsRt, w);
    case 0x19: return m(detail::multu1(), "multu1", kRdRsRt, w);
    case 0x1a: return m(detail::div1(), "div1", "%s, %t", w);
    case 0x1b: return m(detail::divu1(), "divu1", "%s, %t", w);
    case 0x20: return m(detail::madd_form(1, true), "madd1", kRdRsRt, w);
    case 0x21: return m(detail::madd_form(1, false), "maddu1", kRdRsRt, w);
    case 0x28: return mmi1(w);
    case 0x29: return mmi3(w);
    case 0x34: return m(pshift<std::uint16_t, 0>, "psllh", kRdRtSa, w);
    case 0x36: return m(pshift<std::uint16_t, 1>, "psrlh", kRdRtSa, w);
    case 0x37: return m(pshift<std::uint16_t, 2>, "psrah", kRdRtSa, w);
    case 0x3c: return m(pshift<std::uint32_t, 0>, "psllw", kRdRtSa, w);
    case 0x3e: return m(pshift<std::uint32_t, 1>, "psrlw", kRdRtSa, w);
    case 0x3f: return m(pshift<std::uint32_t, 2>, "psraw", kRdRtSa, w);
  }
  return unknown(w);
}

}  // namespace machine::r5900
