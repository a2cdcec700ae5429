// The machine: our stand-in for the console that the program runs on.
//
// The program runs on one EE thread, a host execution context of its own.
// Hardware progress (DMA transfers, vertical blanks, interrupts) happens at
// safe points: kernel calls, register accesses and spin hints. Time is
// simulated: for the host build it passes only while the program waits, for
// a console executable with the cycles its instructions take (its
// ElfRunner moves the clock), so a run gives the same frames whether it is
// paced to the wall clock or runs as fast as it can.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "machine/bus.h"
#include "machine/clock.h"
#include "machine/ee/boot_rom.h"
#include "machine/ee/dmac.h"
#include "machine/ee/ee_kernel.h"
#include "machine/ee/intc.h"
#include "machine/ee/memory.h"
#include "machine/ee/vu0_state.h"
#include "machine/ports/drawing_behind.h"
#include "machine/ports/fault_context.h"
#include "machine/ports/fault_reporter.h"
#include "machine/sif/sif.h"
#include "machine/sinks/frame_sink.h"
#include "machine/trace/observer.h"

namespace machine {

class AudioSink;
class Gs;
class SoundOut;
class EeContext;
class GifThread;
class Iop;

enum class Region { pal, ntsc };

struct Config {
  Region region = Region::pal;
  Pacing pacing = Pacing::fast;
  // Stop after this many TV frames have been shown (0: run on).
  std::uint64_t frame_limit = 0;
  std::vector<std::string> program_args;  // argv handed to the program
  // Draw on a second host core (see machine/gs/gif_thread.h).
  bool gs_thread = true;
  // Render the music on a host thread of its own (SoundOut::set_render_behind).
  bool sound_thread = true;
  // The IOP and what it reaches (machine/iop/iop.h).
  bool rom_libsd = true;         // the boot ROM holds the LIBSD module
  bool host_link = true;         // the host link serves host0: and the print service
  std::string host_dir;          // the host0: directory; empty: find_host_dir (machine/iop/host_fs.h)
  bool sif_dma_refuses = false;  // the SIF DMA queue refuses every submission
  bool iop_answers = true;       // false: the IOP never boots and never answers
  // EE memory as the DMA paths see it; null: the host program's own memory
  // (machine/ee/memory.h). A console executable's RAM is another.
  EeMemoryPort* ee_memory = nullptr;
};

enum class StopKind {
  returned,     // the program function returned (tests)
  exited,       // the program called ExitThread
  frame_limit,  // the configured number of frames was shown
  fault,        // the machine stopped on a program error; see message
  closed,       // the person watching closed the window
};

struct RunResult {
  StopKind kind = StopKind::returned;
  std::string message;
  std::uint64_t frames = 0;
  // Set when a run that did not stop on a fault ended with the start-up
  // handshake with the IOP unfinished: where it stands and why.
  std::string unfinished_handshake;
};

// The board: it builds the chips, wires each to the ports it uses (the
// fault reporter and the drawing behind are the board itself) and owns
// simulated time.
class Machine final : public FaultReporter, public DrawingBehind {
 public:
  explicit Machine(const Config& config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Boots the program the way the console's loader does: the entry point
  // gets the loader's argument block (its first word a semaphore id that the
  // program signals on exit) and runs until the machine stops.
  [[nodiscard]] RunResult boot(void (*entry)(std::uint32_t* loader_block));
  // Runs a piece of program code on the EE thread with interrupts enabled,
  // as the start-up code leaves them (library tests).
  [[nodiscard]] RunResult run(const std::function<void()>& program);
  // Boots a program given as a function of the loader's semaphore id (a
  // console executable run by the EE core), with interrupts off as the
  // loader leaves them.
  [[nodiscard]] RunResult boot_program(const std::function<void(std::uint32_t exit_semaphore)>& program);

  // fault(message) stops the machine on a program error. Called on the EE
  // thread; does not return there.
  [[noreturn]] void stop(StopKind kind, const std::string& message = {});

  // --- Safe points, called by the kernel and register access on the EE. ---
  void safe_point() {
    if (sif_->work_due()) run_sif();
    if (intc_.deliverable()) deliver_interrupts();
  }
  // The program waits and nothing it can see will change until time passes:
  // move time to the next event.
  void wait_for_event();
  void deliver_interrupts();

  // What is appended to the message of a fault the board or a chip
  // reports: where the program stood (a console executable's pc and
  // registers). Null for the host build.
  void set_fault_context(FaultContext* context) { fault_context_ = context; }

  void add_sink(FrameSink* sink) { sinks_.push_back(sink); }
  // Shows the run to an observer (machine/trace/observer.h); null: none.
  void observe(Observer* observer);
  Observer* observer() const { return observer_; }
  // Receives the sound of every TV frame, delivered with its picture.
  void add_audio_sink(AudioSink* sink);
  // Moves simulated time on by n vertical blanks (tests).
  void advance_vblanks(int n);

  const Config& config() const { return config_; }
  Bus& bus() { return bus_; }
  Clock& clock() { return clock_; }
  Intc& intc() { return intc_; }
  Dmac& dmac() { return *dmac_; }
  // The GS, caught up with every transfer handed to it.
  Gs& gs();
  // Waits for the GS thread; a fault it met stops the machine here.
  void drain_gs() override;
  EeContext& ee() { return *ee_; }
  EeKernel& kernel() { return kernel_; }
  Vu0State& vu0() { return vu0_; }
  // The sound output and the MOD player behind it.
  SoundOut& sound() { return *sound_; }
  Sif& sif() { return *sif_; }
  Iop& iop() { return *iop_; }
  // Data-cache lines the program wrote back with the cache instruction.
  std::vector<std::uint32_t>& written_back_lines() { return written_back_; }

  // A kernel call or register access: the program is not in a polling loop.
  void note_activity() { spinning_ = false; }
  // One pass of a polling loop (ee_spin_hint).
  void spin();
  // For a wait that has lasted since since_ns of machine time and will not
  // end: what the program polled meanwhile and what it waits for from the
  // IOP, as ": ..." to follow the message, or "".
  std::string waiting_for(std::uint64_t since_ns) const;

  // The machine the kernel services and register accesses are routed to.
  static Machine& current();
  static bool exists();

 private:
  void stop_on_fault(const std::string& message) override;
  void on_vblank();
  void run_sif();
  // Shows a picture that the GS thread has been building; false when the
  // GS stopped on a fault before building it.
  bool show_pending();
  RunResult start(const std::function<void()>& program, bool interrupts_on);
  // Hands the GS's work per transfer to the observer (GS thread drained).
  void report_gs_work();

  Config config_;
  Clock clock_;
  Intc intc_;
  IntcLine dmac_line_{intc_, Intc::Source::dmac};
  Bus bus_{*this};
  EeMemory ee_memory_;
  EeMemoryPort& ee_port_;
  std::unique_ptr<Dmac> dmac_;
  std::unique_ptr<Gs> gs_;
  std::unique_ptr<GifThread> gif_thread_;
  std::unique_ptr<EeContext> ee_;
  std::unique_ptr<SoundOut> sound_;
  std::unique_ptr<Sif> sif_;
  std::unique_ptr<Iop> iop_;
  std::vector<std::uint32_t> written_back_;
  std::vector<FrameSink*> sinks_;
  std::uint64_t frames_ = 0;
  std::uint64_t spin_started_ns_ = 0;
  bool spinning_ = false;
  EeKernel kernel_{*this};
  FaultContext* fault_context_ = nullptr;
  Vu0State vu0_;
  BootRom boot_rom_;
  std::uint32_t loader_block_[4] = {};
  RunResult result_;
  std::thread::id ee_thread_;
  TvPicture picture_;
  // The frame whose picture the GS thread builds into picture_ (0: none),
  // the ticket of that work and whether it was done.
  std::uint64_t pending_frame_ = 0, pending_ticket_ = 0;
  bool pending_built_ = false;
  Observer* observer_ = nullptr;
};

}  // namespace machine
