#include "kernel/memory_map.h"
#include "machine/machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kernel/hardware.h"
#include "kernel/registers.h"
#include "machine/ee/dmac.h"
#include "machine/ee/ee_context.h"
#include "machine/ee/memory.h"
#include "machine/gs/gif_thread.h"
#include "machine/gs/gs.h"
#include "machine/iop/iop.h"
#include "machine/iop/sound_out.h"

namespace machine {

namespace {
Machine* g_current = nullptr;
// A wait that lasts this long in machine time is one that nothing ends.
constexpr std::uint64_t kStuckNs = 10'000'000'000ull;
constexpr std::size_t kLoaderStack = 64 * 1024;
}  // namespace

Machine::Machine(const Config& config)
    : config_(config),
      clock_(config.pacing),
      ee_port_(config.ee_memory ? *config.ee_memory : ee_memory_),
      boot_rom_(config.region == Region::pal ? 'E' : 'A') {
  if (g_current) {
    std::fprintf(stderr, "machine: only one machine can run at a time\n");
    std::abort();
  }
  // The host link's resident part announces itself in low EE memory.
  if (std::uint8_t* low = map_low_ee_memory(); low && config.host_link)
    std::memcpy(low + (EE_HOST_LINK_MARKER - kLowEeBase), "NapLink", 7);
  // The program loader zero-fills the program's uninitialised data.
  if (__start_ee_bss && __stop_ee_bss) std::memset(__start_ee_bss, 0, __stop_ee_bss - __start_ee_bss);
  // Every chip reports its faults to the board.
  gs_ = std::make_unique<Gs>(*this, *this);
  if (config.gs_thread) gif_thread_ = std::make_unique<GifThread>(*gs_);
  dmac_ = std::make_unique<Dmac>(*this, dmac_line_, gif_thread_ ? static_cast<GifPath&>(*gif_thread_) : *gs_,
                                 ee_port_);
  ee_ = std::make_unique<EeContext>();
  sound_ = std::make_unique<SoundOut>();
  sound_->set_render_behind(config.sound_thread);
  sif_ = std::make_unique<Sif>(*this, clock_, *dmac_, ee_port_);
  sif_->set_refusing(config.sif_dma_refuses);
  iop_ = std::make_unique<Iop>(
      *this, *sif_, sound_->player(),
      IopOptions{config.rom_libsd, config.host_link,
                 run_host_dir(config.host_dir), config.iop_answers});
  sif_->attach(*iop_);
  // Each range begins at its first register (kernel/registers.h).
  bus_.map(D2_CHCR, 0x1000, dmac_.get());  // channel 2
  bus_.map(D5_CHCR, 0x1000, dmac_.get());  // channel 5
  bus_.map(D_CTRL, 0x1000, dmac_.get());   // global registers
  bus_.map(GS_PRIVILEGED_BASE, GS_PRIVILEGED_SIZE, gs_.get());  // privileged registers up to CSR
  bus_.map(BootRom::kBase, BootRom::kSize, &boot_rom_);
  clock_.set_video(config.region == Region::pal);
  g_current = this;
}

Machine::~Machine() {
  gif_thread_.reset();  // before the GS it draws into
  g_current = nullptr;
}

Gs& Machine::gs() {
  if (gif_thread_ && std::this_thread::get_id() == ee_thread_) {
    if (ee_->on_ee())
      drain_gs();
    else
      gif_thread_->drain();  // the run is over; a late fault has no program left to stop
  }
  return *gs_;
}

void Machine::drain_gs() {
  if (!gif_thread_) return;
  if (std::optional<std::string> f = gif_thread_->drain()) fault(*f);
}

Machine& Machine::current() {
  if (!g_current) {
    std::fprintf(stderr, "machine: the program touched the platform with no machine running\n");
    std::abort();
  }
  return *g_current;
}

bool Machine::exists() { return g_current != nullptr; }

void Machine::observe(Observer* observer) {
  observer_ = observer;
  dmac_->observe(observer);
  sif_->observe(observer);
  iop_->observe(observer);
}

void Machine::report_gs_work() {
  if (!observer_) return;
  if (ee_->on_ee())
    drain_gs();
  else if (gif_thread_)
    gif_thread_->drain();  // the run is over; the program's own end drained it with its faults
  for (const Gs::TransferWork& w : gs_->take_work()) observer_->gs_work(w.serial, w.primitives, w.pixels);
}

void Machine::add_audio_sink(AudioSink* sink) { sound_->add_sink(sink); }

RunResult Machine::start(const std::function<void()>& program, bool interrupts_on) {
  result_ = {};
  intc_.eie = interrupts_on;
  ee_thread_ = std::this_thread::get_id();
  ee_->enter(
      [this, &program] {
        program();
        show_pending();
        drain_gs();
      },
      kLoaderStack);
  sound_->flush();  // the last field's sound, rendered behind
  report_gs_work();
  result_.frames = frames_;
  if (result_.kind != StopKind::fault) result_.unfinished_handshake = sif_->handshake_report();
  return result_;
}

RunResult Machine::boot(void (*entry)(std::uint32_t* loader_block)) {
  // The loader waits on a semaphore that the program signals when it exits.
  loader_block_[0] = static_cast<std::uint32_t>(kernel_.create(0, 1));
  return start([this, entry] { entry(loader_block_); }, false);
}

RunResult Machine::run(const std::function<void()>& program) { return start(program, true); }

RunResult Machine::boot_program(const std::function<void(std::uint32_t exit_semaphore)>& program) {
  const auto id = static_cast<std::uint32_t>(kernel_.create(0, 1));
  return start([&program, id] { program(id); }, false);
}

void Machine::stop(StopKind kind, const std::string& message) {
  if (std::this_thread::get_id() != ee_thread_) throw DeferredFault{message};
  show_pending();  // a frame that ended before the stop is shown
  if (kind != StopKind::fault) drain_gs();
  result_.kind = kind;
  result_.message = message;
  if (!ee_->on_ee()) {
    std::fprintf(stderr, "machine: stopped outside the program: %s\n", message.c_str());
    std::abort();
  }
  ee_->leave();
}

void Machine::stop_on_fault(const std::string& message) {
  if (std::this_thread::get_id() != ee_thread_) throw DeferredFault{message};
  std::string where = intc_.in_handler ? " (in the interrupt handler for " + intc_.handler_name() + ")" : "";
  stop(StopKind::fault, message + where + (fault_context_ ? fault_context_->fault_context() : ""));
}

void Machine::run_sif() { sif_->progress(); }

void Machine::deliver_interrupts() {
  Intc::Source src;
  s32 cause;
  while (intc_.eie && !intc_.in_handler && intc_.take(src, cause)) intc_.run_handlers(src, cause);
}

void Machine::spin() {
  // Transfers that are due move before time does: an exchange with the IOP
  // takes no time on the scale of a field.
  if (sif_->work_due()) {
    safe_point();
    return;
  }
  if (!spinning_) {
    spinning_ = true;
    spin_started_ns_ = clock_.now_ns();
  } else if (clock_.now_ns() - spin_started_ns_ >= kStuckNs) {
    fault(std::string("the program has polled for 10 s of machine time and nothing it waits for has changed") +
          (intc_.eie ? "" : " (interrupts are disabled)") + waiting_for(spin_started_ns_));
  }
  wait_for_event();
  spinning_ = true;
}

std::string Machine::waiting_for(std::uint64_t since_ns) const {
  std::string report = sif_->wait_report(since_ns);
  return report.empty() ? "" : ": " + report;
}

void Machine::wait_for_event() {
  clock_.advance_to_next_vblank();
  on_vblank();
  safe_point();
}

void Machine::advance_vblanks(int n) {
  for (int i = 0; i < n; ++i) wait_for_event();
}

void Machine::on_vblank() {
  // Work in flight finishes before the field that just ended is shown.
  dmac_->complete();
  // The previous frame's picture; a GS fault met before it stops the
  // machine here, as it would have when that picture was taken.
  if (!show_pending()) drain_gs();
  std::uint64_t ended = clock_.vblanks() - 1;  // TV frame k runs from vblank k to vblank k + 1
  if (ended > 0) {
    frames_ = ended;
    bool wanted = false;
    for (FrameSink* sink : sinks_) wanted = wanted || sink->wants(ended);
    if (wanted && gif_thread_) {
      // The GS thread builds the picture after the drawing queued so far,
      // from the display registers as they are now, while the program goes
      // on; it is shown at the next vertical blank or when the machine stops.
      pending_frame_ = ended;
      pending_built_ = false;
      pending_ticket_ = gif_thread_->post([this, setting = gs_->display_setting()] {
        gs_->read_out(setting, picture_);
        pending_built_ = true;
      });
    } else if (wanted) {
      gs_->read_out(picture_);
      for (FrameSink* sink : sinks_)
        if (sink->wants(ended)) sink->show(ended, picture_);
    }
    sound_->on_field(ended, clock_.pal());
    if (observer_ && sound_->player().playing()) observer_->iop_service("MOD player", "a field of sound");
  }
  if (observer_) {
    report_gs_work();
    observer_->vblank(clock_.vblanks());
  }
  gs_->vsync();
  iop_->on_vblank();
  intc_.raise(Intc::Source::intc, INTC_VBLANK_START);
  if (config_.frame_limit && frames_ >= config_.frame_limit) stop(StopKind::frame_limit);
}

bool Machine::show_pending() {
  if (!pending_frame_) return true;
  const std::uint64_t frame = std::exchange(pending_frame_, 0);
  gif_thread_->wait_for(pending_ticket_);
  if (!pending_built_) return false;
  for (FrameSink* sink : sinks_)
    if (sink->wants(frame)) sink->show(frame, picture_);
  return true;
}

}  // namespace machine
