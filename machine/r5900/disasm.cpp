// The disassembler writes what the decoder names: each decoded form has a
// mnemonic and an operand format whose %-tokens take fields of the word:
//   %d %s %t   general registers rd, rs, rt     %a  shift amount
//   %i %u      immediate, signed / unsigned      %m  offset(rs)
//   %b %j      branch / jump target              %q  break code   %k  cache op
//   %D %S %T   FPU registers fd, fs, ft          %c  COP0 register rd
//   %V %W %X   VU registers vf fd, fs, ft        %I  VU integer register (rd)
//   %n %r      the numbers in the rd and rt fields
//   %x         destination mask (".xyzw")        %B  broadcast field (x..w)
//   %f %g      field of fs / of ft (vdiv, vsqrt, vrinit)
// Tokens before the first operand (%x, %B) are suffixes of the mnemonic.
#include "machine/r5900/disasm.h"

#include <cstdio>

#include "machine/r5900/ops.h"

namespace machine::r5900 {

namespace {

const char* const kGpr[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                              "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                              "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

std::string hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

std::string field_letter(unsigned f) { return std::string(1, "xyzw"[f & 3]); }

std::string token(char t, std::uint32_t w, std::uint32_t pc) {
  using namespace field;
  switch (t) {
    case 'd': return std::string("$") + kGpr[rd(w)];
    case 's': return std::string("$") + kGpr[rs(w)];
    case 't': return std::string("$") + kGpr[rt(w)];
    case 'a': return std::to_string(sa(w));
    case 'i': return std::to_string(static_cast<std::int32_t>(simm(w)));
    case 'u': return hex(uimm(w));
    case 'm': return std::to_string(static_cast<std::int32_t>(simm(w))) + "($" + kGpr[rs(w)] + ")";
    case 'b': return hex(pc + 4 + (simm(w) << 2));
    case 'j': return hex(((pc + 4) & 0xf0000000u) | ((w & 0x03ffffffu) << 2));
    case 'q': return hex((w >> 6) & 0xfffff);
    case 'k': return hex(rt(w));
    case 'D': return "$f" + std::to_string(sa(w));
    case 'S': return "$f" + std::to_string(rd(w));
    case 'T': return "$f" + std::to_string(rt(w));
    case 'c': return "$" + std::to_string(rd(w));
    case 'V': return "$vf" + std::to_string(sa(w));
    case 'W': return "$vf" + std::to_string(rd(w));
    case 'X': return "$vf" + std::to_string(rt(w));
    case 'I': return "$vi" + std::to_string(rd(w));
    case 'n': return std::to_string(rd(w));
    case 'r': return std::to_string(rt(w));
    case 'x': {
      std::string m = ".";
      for (int i = 0; i < 4; ++i)
        if ((w >> (24 - i)) & 1) m += "xyzw"[i];
      return m;
    }
    case 'B': return field_letter(w);
    case 'f': return field_letter(w >> 21);
    case 'g': return field_letter(w >> 23);
  }
  return "?";
}

}  // namespace

std::string disassemble(std::uint32_t word, std::uint32_t pc) {
  const Decoded dec = decode(word, pc);
  std::string text = dec.name;
  bool operands = false;
  for (const char* f = dec.format; *f; ++f) {
    const bool is_token = f[0] == '%' && f[1];
    const bool suffix = is_token && (f[1] == 'x' || f[1] == 'B');
    if (!operands && !suffix) {
      text += ' ';
      operands = true;
    }
    if (is_token)
      text += token(*++f, word, pc);
    else
      text += *f;
  }
  return text;
}

}  // namespace machine::r5900
