// Hardware register addresses the program writes and reads.
#pragma once
#include "kernel/types.h"

// GS privileged registers (64-bit).
constexpr u32 GS_PMODE = 0x12000000;
constexpr u32 GS_DISPFB1 = 0x12000070;
constexpr u32 GS_DISPLAY1 = 0x12000080;
constexpr u32 GS_DISPFB2 = 0x12000090;
constexpr u32 GS_DISPLAY2 = 0x120000a0;
constexpr u32 GS_EXTWRITE = 0x120000d0;
constexpr u32 GS_CSR = 0x12001000;

// DMA channel 2 (GIF), 32-bit.
constexpr u32 D2_CHCR = 0x1000a000;
constexpr u32 D2_MADR = 0x1000a010;
constexpr u32 D2_QWC = 0x1000a020;
constexpr u32 D2_TADR = 0x1000a030;

// DMA channel 5 (SIF0).
constexpr u32 D5_CHCR = 0x1000c000;

// DMA controller global registers.
constexpr u32 D_CTRL = 0x1000e000;
constexpr u32 D_STAT = 0x1000e010;
constexpr u32 D_PCR = 0x1000e020;
constexpr u32 D_SQWC = 0x1000e030;
constexpr u32 D_RBSR = 0x1000e040;
constexpr u32 D_RBOR = 0x1000e050;

// CHCR bits.
constexpr u32 CHCR_DIR = 1u << 0;
constexpr u32 CHCR_MOD_CHAIN = 1u << 2;
constexpr u32 CHCR_STR = 1u << 8;

// Region letter of the boot ROM's version string ('E' on a PAL console).
constexpr u32 BOOT_ROM_REGION = 0x1fc7ff52;
