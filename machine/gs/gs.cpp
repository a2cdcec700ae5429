// The GS privileged registers, reset and vertical sync.
#include "machine/gs/gs.h"

#include "kernel/gs_registers.h"
#include "kernel/registers.h"

namespace machine {

namespace {
constexpr std::uint64_t kCsrEvents = GS_CSR_SIGNAL | GS_CSR_FINISH | GS_CSR_HSINT | GS_CSR_VSINT | GS_CSR_EDWINT;
}  // namespace

Gs::Gs(FaultReporter& faults, DrawingBehind& behind) : faults_(faults), behind_(behind) { reset_drawing(); }

std::uint64_t Gs::read(std::uint32_t addr, int) {
  if (addr == GS_CSR) return csr_;
  faults_.fault("read of write-only GS register " + hex(addr));
}

void Gs::write(std::uint32_t addr, std::uint64_t value, int) {
  switch (addr) {
    case GS_PMODE: pmode_ = value; return;
    case GS_DISPFB1: dispfb_[0] = value; return;
    case GS_DISPLAY1: display_[0] = value; return;
    case GS_DISPFB2: dispfb_[1] = value; return;
    case GS_DISPLAY2: display_[1] = value; return;
    case GS_EXTWRITE: extwrite_ = value; return;
    case GS_CSR:
      csr_ &= ~(value & kCsrEvents);  // event bits clear when written with 1
      // RESET drops the drawing state and whatever packet the GIF was in;
      // the display registers keep their values.
      if (value & GS_CSR_RESET) {
        behind_.drain_gs();  // the GS thread may still be drawing
        reset_drawing();
      }
      return;
  }
  faults_.fault("write to unknown GS register " + hex(addr));
}

void Gs::set_crt(bool interlace, int video_mode, bool frame_mode) {
  interlace_ = interlace;
  video_mode_ = video_mode;
  frame_mode_ = frame_mode;
}

void Gs::vsync() {
  csr_ |= GS_CSR_VSINT;
  if (interlace_) csr_ ^= GS_CSR_FIELD;
}

}  // namespace machine
