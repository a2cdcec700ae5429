// The DMA controller's global registers.
#include <gtest/gtest.h>

#include "kernel/hardware.h"
#include "kernel/registers.h"
#include "machine/machine.h"

namespace {

TEST(Dmac, StatusBitsClearAndMaskBitsToggleOnWrite) {
  machine::Machine m;
  m.run([] {
    hw_write32(D_STAT, 0x00040000);  // toggle mask of channel 2 on
    EXPECT_EQ(hw_read32(D_STAT), 0x00040000u);
    hw_write32(D_STAT, 0x00040000);  // and off again
    EXPECT_EQ(hw_read32(D_STAT), 0u);
  });
}

}  // namespace
