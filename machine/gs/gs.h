// The Graphics Synthesizer: privileged registers, the GIF path from DMA
// channel 2, drawing into its 4 MiB local memory and the display read-out.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "machine/bus.h"
#include "machine/dmac.h"
#include "machine/tv_picture.h"

namespace machine {

class Machine;

// One write of a GS general register, as the GIF delivered it.
struct GsRegWrite {
  int reg;
  std::uint64_t value;
  bool operator==(const GsRegWrite&) const = default;
};

class Gs : public BusDevice, public GifPath {
 public:
  explicit Gs(Machine& machine);

  const char* name() const override { return "GS"; }
  std::uint64_t read(std::uint32_t addr, int width) override;
  void write(std::uint32_t addr, std::uint64_t value, int width) override;
  void gif_transfer(const std::uint8_t* qwords, std::size_t count) override;

  // SetGsCrt: display timing.
  void set_crt(bool interlace, int video_mode, bool frame_mode);
  void set_imr(std::uint64_t imr) { imr_ = imr; }
  // Start of a vertical blank: CSR.VSINT is set.
  void vsync();
  // Builds the TV picture from the display registers and local memory.
  void read_out(TvPicture& picture) const;

  std::uint64_t pmode() const { return pmode_; }
  std::uint64_t dispfb(int circuit) const { return dispfb_[circuit]; }
  std::uint64_t display(int circuit) const { return display_[circuit]; }

  // 4 MiB of local memory.
  static constexpr std::size_t kLocalMemory = 4 * 1024 * 1024;
  std::uint8_t* local_memory() { return vram_.data(); }

  // Records every general-register write in arrival order (tests).
  void log_registers(bool on) {
    logging_ = on;
    log_.clear();
  }
  const std::vector<GsRegWrite>& register_log() const { return log_; }

 private:
  Machine& machine_;
  std::uint64_t pmode_ = 0, csr_ = 0, imr_ = 0xff00, extwrite_ = 0;
  std::array<std::uint64_t, 2> dispfb_{}, display_{};
  bool interlace_ = false, frame_mode_ = false;
  int video_mode_ = 3;
  std::vector<std::uint8_t> vram_ = std::vector<std::uint8_t>(kLocalMemory);
  bool logging_ = false;
  std::vector<GsRegWrite> log_;
};

}  // namespace machine
