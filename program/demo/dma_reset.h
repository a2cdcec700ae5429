#pragma once

// Resets the DMA controller's global registers and enables DMA.
void dma_reset();
