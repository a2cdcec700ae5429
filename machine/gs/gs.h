// The Graphics Synthesizer: privileged registers, the GIF path from DMA
// channel 2, drawing into its 4 MiB local memory and the display read-out.
//
// Sources: gs.cpp (privileged registers, reset, vertical sync), gif.cpp
// (GIFtag parsing), registers.cpp (general registers, vertex queue),
// draw.cpp (primitives), texture.cpp (texture mapping; texture_state.h,
// the decoded texture registers), transfer.cpp
// (host-to-local transfers),
// display.cpp (read-out).
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/memory_map.h"
#include "kernel/gs_registers.h"
#include "machine/bus.h"
#include "machine/gs/draw_context.h"
#include "machine/gs/short_lines.h"
#include "machine/gs/texture_state.h"
#include "machine/ports/drawing_behind.h"
#include "machine/ports/fault_reporter.h"
#include "machine/ports/gif_path.h"
#include "machine/ports/tv_picture.h"
#include "machine/zeroed_memory.h"

namespace machine {

// One write of a GS general register, as the GIF delivered it.
struct GsRegWrite {
  int reg;
  std::uint64_t value;
  bool operator==(const GsRegWrite&) const = default;
};

class Gs : public BusDevice, public GifPath {
 public:
  Gs(FaultReporter& faults, DrawingBehind& behind);

  const char* name() const override { return "GS"; }
  std::uint64_t read(std::uint32_t addr, int width) override;
  void write(std::uint32_t addr, std::uint64_t value, int width) override;
  void gif_transfer(const std::uint8_t* qwords, std::size_t count) override;
  // Draws a run of line packets straight from it where the GIF expects a
  // GIFtag and the lines take the fast path; otherwise takes its bytes.
  void gif_line_run(const line_runs::Run& run) override;
  // Notes what the transfer drew since the previous one ended.
  void gif_transfer_end(std::uint64_t serial) override;
  // The primitives drawn and the pixels they covered (inside the scissor),
  // per channel-2 transfer, since the last call (GS thread drained).
  struct TransferWork {
    std::uint64_t serial, primitives, pixels;
    bool operator==(const TransferWork&) const = default;
  };
  std::vector<TransferWork> take_work() { return std::exchange(work_, {}); }

  // SetGsCrt: display timing.
  void set_crt(bool interlace, int video_mode, bool frame_mode);
  void set_imr(std::uint64_t imr) { imr_ = imr; }
  std::uint64_t imr() const { return imr_; }
  // Start of a vertical blank: CSR.VSINT is set.
  void vsync();
  // The display registers and video timing that the read-out works from.
  struct DisplaySetting {
    std::uint64_t pmode = 0;
    std::array<std::uint64_t, 2> dispfb{}, display{};
    bool interlace = false, frame_mode = false;
    int video_mode = 3;
  };
  DisplaySetting display_setting() const { return {pmode_, dispfb_, display_, interlace_, frame_mode_, video_mode_}; }
  // Builds the TV picture from the display registers and local memory.
  void read_out(TvPicture& picture) const { read_out(display_setting(), picture); }
  // The same from a setting taken earlier (the GS thread builds the picture
  // in order with the drawing while the program goes on).
  void read_out(const DisplaySetting& setting, TvPicture& picture) const;

  std::uint64_t pmode() const { return pmode_; }
  std::uint64_t dispfb(int circuit) const { return dispfb_[circuit]; }
  std::uint64_t display(int circuit) const { return display_[circuit]; }
  // Host time spent parsing and drawing GIF packets (profiling; readable
  // from any thread).
  std::uint64_t busy_ns() const { return busy_ns_.load(std::memory_order_relaxed); }
  // The value last written to a general register.
  std::uint64_t general_register(int reg) const { return regs_[reg & 0x7f]; }

  // 4 MiB of local memory.
  static constexpr std::size_t kLocalMemory = GS_MEMORY_SIZE;
  std::uint8_t* local_memory() { return reinterpret_cast<std::uint8_t*>(vram_.data()); }
  const std::uint8_t* local_memory() const { return reinterpret_cast<const std::uint8_t*>(vram_.data()); }

  // Records every general-register write in arrival order (tests).
  void log_registers(bool on) {
    logging_ = on;
    log_.clear();
  }
  const std::vector<GsRegWrite>& register_log() const { return log_; }

 private:
  // The GIF's position in the packet stream; kept across transfers.
  struct GifState {
    std::uint32_t loops_left = 0;  // 0: the next quadword is a GIFtag
    std::uint32_t nreg = 0, reg_index = 0;
    std::uint64_t regs = 0;
    int flg = 0;
  };
  // A host-to-local transfer set up by BITBLTBUF, TRXPOS, TRXREG, TRXDIR.
  struct Transfer {
    enum { idle, receiving, complete } state = idle;
    std::uint32_t base = 0, width = 0, bits = 0;  // destination buffer
    std::uint32_t x = 0, y = 0, w = 0, h = 0;     // rectangle
    std::uint32_t row = 0, row_bits = 0;          // progress
  };

  // gif.cpp
  void gif_tag(const std::uint8_t* q);
  std::size_t gif_packed(const std::uint8_t* q, std::size_t count);
  std::size_t gif_reglist(const std::uint8_t* q, std::size_t count);
  std::size_t gif_image(const std::uint8_t* q, std::size_t count);
  // registers.cpp
  void write_register(int reg, std::uint64_t value);
  void reset_drawing();
  void decode_context(int n) { ctx_[n].decode(regs_.data() + n, local_memory(), kLocalMemory); }
  void set_prim(std::uint64_t value) {
    regs_[0] = value;
    queued_ = 0;  // a new primitive starts collecting vertices
    needed_ = kVerticesOf[gs_field_get(value, GS_PRIM_TYPE)];
  }
  // XYZ2/XYZF2 (kick) and XYZ3/XYZF3 (no drawing): one more vertex.
  void add_vertex(std::uint64_t xyz, bool with_fog, bool kick) {
    Vertex& v = queue_[queued_];
    v.x = static_cast<std::uint32_t>(gs_field_get(xyz, GS_XYZ_X));
    v.y = static_cast<std::uint32_t>(gs_field_get(xyz, GS_XYZ_Y));
    v.z = static_cast<std::uint32_t>(with_fog ? gs_field_get(xyz, GS_XYZF_Z) : gs_field_get(xyz, GS_XYZ_Z));
    v.rgbaq = regs_[1];
    v.st = regs_[2];
    v.uv = regs_[3];
    if (++queued_ < needed_) return;
    if (kick) draw_primitive();
    next_primitive();
  }
  void next_primitive();
  // draw.cpp
  // The attributes a primitive with this PRIM draws with (PRIM's own, or
  // PRMODE's when PRMODECONT says so) and the context they choose.
  std::uint64_t attributes(std::uint64_t prim) const;
  const DrawContext& context(std::uint64_t attr) const;
  void draw_primitive();
  void draw_any(std::uint64_t type, std::uint64_t attr, const DrawContext& c);
  // Draws the whole line packets (PRIM, RGBAQ, XYZ2, RGBAQ, XYZ2, NOP) at
  // the start of count quadwords whose lines take the fast path, as the
  // register writes would; returns the quadwords they took.
  std::size_t draw_line_packets(const std::uint8_t* q, std::size_t count);
  // The registers as the last of a series of line packets leaves them.
  void end_line_packets(std::uint64_t prim, std::uint64_t rgbaq, std::uint64_t xyz2);
  // Adds the time since start to busy_ns.
  void add_busy(std::chrono::steady_clock::time_point start);
  void check_memory(const DrawContext& c, const Rect& box);
  // texture.cpp
  void write_texture_register(int reg, std::uint64_t value);
  // Loads the CLUT buffer when TEX0's CLD asks for it.
  void load_clut(std::uint64_t tex0);
  void decode_texture(int n);
  void draw_textured(std::uint64_t type, std::uint64_t attr, const DrawContext& c, const Point (&p)[3], int n);
  // transfer.cpp
  void start_transfer(std::uint64_t trxdir);
  void transfer_data(const std::uint8_t* data, std::size_t bytes);

  FaultReporter& faults_;
  DrawingBehind& behind_;
  std::uint64_t pmode_ = 0, csr_ = 0, imr_ = 0xff00, extwrite_ = 0;
  std::array<std::uint64_t, 2> dispfb_{}, display_{};
  bool interlace_ = false, frame_mode_ = false;
  int video_mode_ = 3;

  GifState gif_;
  std::array<std::uint64_t, 128> regs_{};
  std::array<DrawContext, 2> ctx_;
  std::array<TextureState, 2> tex_;  // each context's texture state, decoded
  // Vertices of the primitive being collected: queued_ of needed_.
  static constexpr int kVerticesOf[8] = {1, 2, 2, 3, 3, 3, 2, 1};
  Vertex queue_[3];
  int queued_ = 0, needed_ = 1;
  Transfer trx_;
  // The CLUT buffer (raw entries) and the CBP0 / CBP1 that CLD compares.
  std::array<std::uint32_t, 256> clut_{};
  std::array<std::uint32_t, 2> cbp_{};
  short_lines::Offsets short_lines_;  // for the line fast path

  ZeroedMemory<std::uint32_t> vram_{kLocalMemory / 4};
  bool logging_ = false;
  std::vector<GsRegWrite> log_;
  std::atomic<std::uint64_t> busy_ns_{0};
  // Work drawn so far, and at the end of the last transfer noted.
  std::uint64_t primitives_ = 0, pixels_ = 0;
  std::uint64_t noted_primitives_ = 0, noted_pixels_ = 0;
  std::vector<TransferWork> work_;
};

}  // namespace machine
