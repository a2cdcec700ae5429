#include "demo/dma_reset.h"

#include "kernel/hardware.h"
#include "kernel/kernel.h"
#include "kernel/registers.h"

// Brings the DMA controller to a known state before the first transfer. The
// interrupt masks of D_STAT (bits 16 and up toggle when written with 1) and
// the status of the SIF channels 5-7 are left alone, so this may run after
// the SIF has been started.
void dma_reset() {
  hw_write32(D_STAT, 0xff1f);
  hw_write32(D_STAT, hw_read32(D_STAT) & 0xff1f);
  hw_write32(D_CTRL, 0);
  hw_write32(D_PCR, 0);
  hw_write32(D_SQWC, 0);
  hw_write32(D_RBSR, 0);
  hw_write32(D_RBOR, 0);
  hw_write32(D_CTRL, hw_read32(D_CTRL) | 1);
  FlushCache(0);
}
