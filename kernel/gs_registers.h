// The GS as the hardware defines it: general register numbers, the GIFtag,
// pixel storage modes and the bit fields of the register values. The
// program builds packets from these and the machine decodes them with the
// same names. The privileged registers' addresses are in kernel/registers.h.
#pragma once
#include "kernel/types.h"

// General registers reached through GIF packets. A context-dependent
// register has its context-2 form at the context-1 number plus one.
enum : int {
  GS_PRIM = 0x00,
  GS_RGBAQ = 0x01,
  GS_ST = 0x02,
  GS_UV = 0x03,
  GS_XYZF2 = 0x04,
  GS_XYZ2 = 0x05,
  GS_TEX0_1 = 0x06,
  GS_TEX0_2 = 0x07,
  GS_CLAMP_1 = 0x08,
  GS_CLAMP_2 = 0x09,
  GS_FOG = 0x0a,
  GS_XYZF3 = 0x0c,
  GS_XYZ3 = 0x0d,
  GS_TEX1_1 = 0x14,
  GS_TEX1_2 = 0x15,
  GS_TEX2_1 = 0x16,
  GS_TEX2_2 = 0x17,
  GS_XYOFFSET_1 = 0x18,
  GS_XYOFFSET_2 = 0x19,
  GS_PRMODECONT = 0x1a,
  GS_PRMODE = 0x1b,
  GS_TEXCLUT = 0x1c,
  GS_SCANMSK = 0x22,
  GS_MIPTBP1_1 = 0x34,
  GS_MIPTBP1_2 = 0x35,
  GS_MIPTBP2_1 = 0x36,
  GS_MIPTBP2_2 = 0x37,
  GS_TEXA = 0x3b,
  GS_FOGCOL = 0x3d,
  GS_TEXFLUSH = 0x3f,
  GS_SCISSOR_1 = 0x40,
  GS_SCISSOR_2 = 0x41,
  GS_ALPHA_1 = 0x42,
  GS_ALPHA_2 = 0x43,
  GS_DIMX = 0x44,
  GS_DTHE = 0x45,
  GS_COLCLAMP = 0x46,
  GS_TEST_1 = 0x47,
  GS_TEST_2 = 0x48,
  GS_PABE = 0x49,
  GS_FBA_1 = 0x4a,
  GS_FBA_2 = 0x4b,
  GS_FRAME_1 = 0x4c,
  GS_FRAME_2 = 0x4d,
  GS_ZBUF_1 = 0x4e,
  GS_ZBUF_2 = 0x4f,
  GS_BITBLTBUF = 0x50,
  GS_TRXPOS = 0x51,
  GS_TRXREG = 0x52,
  GS_TRXDIR = 0x53,
  GS_HWREG = 0x54,
  GS_SIGNAL = 0x60,
  GS_FINISH = 0x61,
  GS_LABEL = 0x62,
};

// A bit field of a register value: `bits` bits from bit `lo`.
struct GsField {
  int lo, bits;
};

// The field's value in a register value.
constexpr u64 gs_field_get(u64 value, GsField f) { return (value >> f.lo) & ((1ull << f.bits) - 1); }
// x moved to the field's place, to be or-ed into a register value; x is
// expected to fit the field.
constexpr u64 gs_field_put(GsField f, u64 x) { return x << f.lo; }
// The field's bits in place, for masking.
constexpr u64 gs_field_mask(GsField f) { return ((1ull << f.bits) - 1) << f.lo; }

// PRIM: the primitive type in bits 0-2, then the attribute bits.
constexpr GsField GS_PRIM_TYPE{0, 3};
constexpr u64 GS_PRIM_POINT = 0, GS_PRIM_LINE = 1, GS_PRIM_LINE_STRIP = 2, GS_PRIM_TRIANGLE = 3,
              GS_PRIM_TRIANGLE_STRIP = 4, GS_PRIM_TRIANGLE_FAN = 5, GS_PRIM_SPRITE = 6;
constexpr u64 GS_PRIM_IIP = 1u << 3,   // Gouraud shading
    GS_PRIM_TME = 1u << 4,             // texture mapping
    GS_PRIM_FGE = 1u << 5,             // fogging
    GS_PRIM_ABE = 1u << 6,             // alpha blending
    GS_PRIM_AA1 = 1u << 7,             // antialiasing
    GS_PRIM_FST = 1u << 8,             // UV (texel) coordinates instead of STQ
    GS_PRIM_CTXT = 1u << 9,            // drawing context 2
    GS_PRIM_FIX = 1u << 10;            // fragment value control

// Pixel storage modes: frame buffers, textures and palettes (PSM), depth
// buffers (PSMZ; ZBUF stores only the low 4 bits).
constexpr u16 GS_PSMCT32 = 0x00, GS_PSMCT24 = 0x01, GS_PSMCT16 = 0x02, GS_PSMCT16S = 0x0a, GS_PSMT8 = 0x13,
              GS_PSMT4 = 0x14;
constexpr u16 GS_PSMZ32 = 0x30, GS_PSMZ24 = 0x31, GS_PSMZ16 = 0x32, GS_PSMZ16S = 0x3a;

// GIFtag, low word: NLOOP, EOP, PRE and PRIM (PACKED only), FLG, NREG. The
// high word holds NREG register descriptors of 4 bits, the first lowest.
constexpr GsField GIF_NLOOP{0, 15}, GIF_EOP{15, 1}, GIF_PRE{46, 1}, GIF_PRIM{47, 11}, GIF_FLG{58, 2},
    GIF_NREG{60, 4};
enum : int { GIF_FLG_PACKED = 0, GIF_FLG_REGLIST = 1, GIF_FLG_IMAGE = 2 };
// Register descriptors past the general registers 0x0-0xd: A+D (address
// and data in one PACKED quadword) and NOP (its data is skipped).
enum : int { GIF_REG_AD = 0xe, GIF_REG_NOP = 0xf };

// A GIFtag's low word that ends its transfer (EOP set).
constexpr u64 gif_tag(u64 nloop, u64 flg, u64 nreg) {
  return gs_field_put(GIF_NREG, nreg) | gs_field_put(GIF_FLG, flg) | gs_field_put(GIF_EOP, 1) |
         gs_field_put(GIF_NLOOP, nloop);
}

// XYZ2/XYZ3 (XYZF: Z is 24 bits, F above it), in 12.4 fixed point.
constexpr GsField GS_XYZ_X{0, 16}, GS_XYZ_Y{16, 16}, GS_XYZ_Z{32, 32}, GS_XYZF_Z{32, 24};
// UV, in 10.4 fixed point.
constexpr GsField GS_UV_U{0, 14}, GS_UV_V{16, 14};

// FRAME: base in 8192-byte units, width in 64-pixel units.
constexpr GsField GS_FRAME_FBP{0, 9}, GS_FRAME_FBW{16, 6}, GS_FRAME_PSM{24, 6}, GS_FRAME_FBMSK{32, 32};
// ZBUF: base in 8192-byte units, mode (low bits of the PSMZ), no-write.
constexpr GsField GS_ZBUF_ZBP{0, 9}, GS_ZBUF_PSM{24, 4}, GS_ZBUF_ZMSK{32, 1};
// XYOFFSET: the primitive-space position of the window's corner, 12.4.
constexpr GsField GS_XYOFFSET_OFX{0, 16}, GS_XYOFFSET_OFY{32, 16};
// SCISSOR: the drawn window rectangle, in pixels, edges included.
constexpr GsField GS_SCISSOR_X0{0, 11}, GS_SCISSOR_X1{16, 11}, GS_SCISSOR_Y0{32, 11}, GS_SCISSOR_Y1{48, 11};
// ALPHA: ((A - B) * C >> 7) + D, with FIX as the fixed C.
constexpr GsField GS_ALPHA_A{0, 2}, GS_ALPHA_B{2, 2}, GS_ALPHA_C{4, 2}, GS_ALPHA_D{6, 2}, GS_ALPHA_FIX{32, 8};
// TEST: alpha test (ATE, ATST), destination alpha test (DATE), depth test
// (ZTE, ZTST).
constexpr GsField GS_TEST_ATE{0, 1}, GS_TEST_ATST{1, 3}, GS_TEST_DATE{14, 1}, GS_TEST_ZTE{16, 1}, GS_TEST_ZTST{17, 2};

// TEX0: texture base in 256-byte blocks, width in 64-texel units, mode,
// log2 of width and height, colour component and function; palette base,
// mode, storage, entry offset in 16s and load control.
constexpr GsField GS_TEX0_TBP0{0, 14}, GS_TEX0_TBW{14, 6}, GS_TEX0_PSM{20, 6}, GS_TEX0_TW{26, 4}, GS_TEX0_TH{30, 4},
    GS_TEX0_TCC{34, 1}, GS_TEX0_TFX{35, 2}, GS_TEX0_CBP{37, 14}, GS_TEX0_CPSM{51, 4}, GS_TEX0_CSM{55, 1},
    GS_TEX0_CSA{56, 5}, GS_TEX0_CLD{61, 3};
// TEX1: magnification and minification filters.
constexpr GsField GS_TEX1_MMAG{5, 1}, GS_TEX1_MMIN{6, 3};
// CLAMP: wrap modes and the clamp or region bounds.
constexpr GsField GS_CLAMP_WMS{0, 2}, GS_CLAMP_WMT{2, 2}, GS_CLAMP_MINU{4, 10}, GS_CLAMP_MAXU{14, 10},
    GS_CLAMP_MINV{24, 10}, GS_CLAMP_MAXV{34, 10};
// TEXA: the alphas given to texels without one of their own.
constexpr GsField GS_TEXA_TA0{0, 8}, GS_TEXA_AEM{15, 1}, GS_TEXA_TA1{32, 8};

// Host-to-local transfer: destination base in 256-byte blocks, width in
// 64-pixel units and mode; destination corner and pixel order; size.
constexpr GsField GS_BITBLTBUF_DBP{32, 14}, GS_BITBLTBUF_DBW{48, 6}, GS_BITBLTBUF_DPSM{56, 6};
constexpr GsField GS_TRXPOS_DSAX{32, 11}, GS_TRXPOS_DSAY{48, 11}, GS_TRXPOS_DIR{59, 2};
constexpr GsField GS_TRXREG_RRW{0, 12}, GS_TRXREG_RRH{32, 12};

// Privileged registers. PMODE: read circuits on, CRT mode, alpha from
// ALP (MMOD) rather than circuit 1's pixel, background, fixed alpha.
constexpr u64 GS_PMODE_EN1 = 1u << 0, GS_PMODE_EN2 = 1u << 1, GS_PMODE_CRTMD1 = 1u << 2, GS_PMODE_MMOD = 1u << 5,
              GS_PMODE_SLBG = 1u << 7;
constexpr GsField GS_PMODE_ALP{8, 8};
// DISPFB1/2: frame buffer shown, its corner in the buffer.
constexpr GsField GS_DISPFB_FBP{0, 9}, GS_DISPFB_FBW{9, 6}, GS_DISPFB_PSM{15, 5}, GS_DISPFB_DBX{32, 11},
    GS_DISPFB_DBY{43, 11};
// DISPLAY1/2: position on the TV in video clocks and raster lines,
// magnification minus one, size minus one.
constexpr GsField GS_DISPLAY_DX{0, 12}, GS_DISPLAY_DY{12, 11}, GS_DISPLAY_MAGH{23, 4}, GS_DISPLAY_MAGV{27, 2},
    GS_DISPLAY_DW{32, 12}, GS_DISPLAY_DH{44, 11};
// CSR: the event bits (cleared by writing 1), RESET, and FIELD (odd field
// being shown).
constexpr u64 GS_CSR_SIGNAL = 1u << 0, GS_CSR_FINISH = 1u << 1, GS_CSR_HSINT = 1u << 2, GS_CSR_VSINT = 1u << 3,
              GS_CSR_EDWINT = 1u << 4, GS_CSR_RESET = 1u << 9, GS_CSR_FIELD = 1u << 13;
