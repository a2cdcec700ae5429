#include "machine/gs/gs.h"

#include "kernel/registers.h"
#include "machine/machine.h"

namespace machine {

Gs::Gs(Machine& machine) : machine_(machine) {}

std::uint64_t Gs::read(std::uint32_t addr, int) {
  if (addr == GS_CSR) return csr_;
  machine_.fault("read of write-only GS register " + hex(addr));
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
      csr_ &= ~(value & 0x1f);  // event bits clear when written with 1
      return;
  }
  machine_.fault("write to unknown GS register " + hex(addr));
}

void Gs::gif_transfer(const std::uint8_t*, std::size_t) {}

void Gs::set_crt(bool interlace, int video_mode, bool frame_mode) {
  interlace_ = interlace;
  video_mode_ = video_mode;
  frame_mode_ = frame_mode;
}

void Gs::vsync() { csr_ |= 8; }

void Gs::read_out(TvPicture& picture) const { picture.resize(640, video_mode_ == 3 ? 512 : 448); }

}  // namespace machine
