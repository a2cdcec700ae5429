// GS general-register numbers, GIFtag building blocks, and the packed
// register values that more than one part of the library writes.
#pragma once
#include "kernel/types.h"

// General registers reached through GIF packets (context-1 numbers; the
// context-2 register of a context-dependent one is the number plus one).
enum : u64 {
  GS_PRIM = 0x00,
  GS_RGBAQ = 0x01,
  GS_ST = 0x02,
  GS_UV = 0x03,
  GS_XYZ2 = 0x05,
  GS_TEX0_1 = 0x06,
  GS_XYOFFSET_1 = 0x18,
  GS_PRMODECONT = 0x1a,
  GS_TEXFLUSH = 0x3f,
  GS_SCISSOR_1 = 0x40,
  GS_ALPHA_1 = 0x42,
  GS_TEST_1 = 0x47,
  GS_FRAME_1 = 0x4c,
  GS_ZBUF_1 = 0x4e,
  GS_BITBLTBUF = 0x50,
  GS_TRXPOS = 0x51,
  GS_TRXREG = 0x52,
  GS_TRXDIR = 0x53,
};

// PRIM: primitive types and attribute bits.
enum : u64 {
  GS_PRIM_POINT = 0,
  GS_PRIM_LINE = 1,
  GS_PRIM_TRIANGLE = 3,
  GS_PRIM_SPRITE = 6,
  GS_PRIM_IIP = 1u << 3,
  GS_PRIM_TME = 1u << 4,
  GS_PRIM_FGE = 1u << 5,
  GS_PRIM_ABE = 1u << 6,
  GS_PRIM_AA1 = 1u << 7,
  GS_PRIM_FST = 1u << 8,
  GS_PRIM_CTXT = 1u << 9,
  GS_PRIM_FIX = 1u << 10,
};

// GIFtag low word: NREG << 60 | FLG << 58 | EOP | NLOOP. Every packet of
// the library is a complete, last packet (EOP set).
enum : u64 { GIF_FLG_PACKED = 0, GIF_FLG_REGLIST = 1, GIF_FLG_IMAGE = 2 };
constexpr u64 GIF_EOP = 1ull << 15;
// Register descriptors: A+D (address and data in one PACKED quadword) and
// NOP (its REGLIST word is skipped by the GIF).
constexpr u64 GIF_REG_AD = 0xe;
constexpr u64 GIF_REG_NOP = 0xf;

constexpr u64 gif_tag(u64 nloop, u64 flg, u64 nreg) { return nreg << 60 | flg << 58 | GIF_EOP | nloop; }

// FRAME_1/2: FBP in 8192-byte units, FBW in 64-pixel units, PSM; FBMSK 0.
constexpr u64 gs_frame_value(u32 address, u32 fbw, u32 psm) {
  return u64{address >> 13} | u64{fbw} << 16 | u64{psm} << 24;
}

// DISPFB1/2: FBP, FBW, PSM; DBX and DBY 0.
constexpr u64 gs_dispfb_value(u32 address, u32 fbw, u32 psm) {
  return u64{address >> 13} | u64{fbw} << 9 | u64{psm} << 15;
}
