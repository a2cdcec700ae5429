// corvane --trace FILE: a run as a Chrome trace event file (the
// "traceEvents" JSON that Perfetto, ui.perfetto.dev, and the browser's
// chrome://tracing page open), in machine time, for a range of fields.
//
// Field k is the machine time from vertical blank k - 1 to vertical blank
// k (field 1 starts at power-on), the time in which TV frame k is made. One
// process, "Corvane machine", holds a track per part of the board:
//
//   Video            a slice per field, an instant per vertical blank
//   EE kernel        an instant per kernel call
//   DMA ch2 GIF      a slice per transfer: address, bytes, chain or not
//   GS               a slice per transfer: the primitives drawn and the
//                    pixels they covered
//   DMA ch6 SIF1     a slice per transfer from the EE to the IOP
//   DMA ch5 SIF0     a slice per transfer from the IOP to the EE
//   SIF commands     an instant per command packet, either way
//   IOP RPC          a slice per bind or call, up to its end packet
//   IOP services     module loads, the MOD player's sound per field
//   EE functions     a console executable's functions (--elf) as nested
//                    slices, a call each, from the core's profiler; calls
//                    shorter than kShortestSlice are left out (the file
//                    says so in its otherData)
//
// Time moves only where the machine moves it: a host-built program's work
// between two vertical blanks takes no machine time, so its events share
// the moment of the blank before them and show as slices of no length.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/options.h"
#include "machine/clock.h"
#include "machine/r5900/profiler.h"
#include "machine/sinks/output_file.h"
#include "machine/trace/observer.h"

class TraceFile final : public machine::Observer, public machine::r5900::SliceSink {
 public:
  // The shortest call shown on the EE functions track: a slice per call
  // of every length would make the file many times larger and slower.
  static constexpr std::uint64_t kShortestSliceNs = 1000;

  // Opens the file; error() says why it could not be.
  TraceFile(const std::string& path, const machine::Clock& clock, FrameRange fields);
  ~TraceFile() override;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // The first write error, or "".
  const std::string& error() const { return error_; }
  // Ends the file with the events so far; returns error().
  const std::string& finish();

  // Shows the profiled executable's calls on the EE functions track.
  void show_functions(machine::r5900::FunctionProfiler& functions);
  void slice(std::string_view function, std::uint64_t from_cycle, std::uint64_t to_cycle,
             std::uint32_t depth) override;

  void vblank(std::uint64_t count) override;
  void kernel_call(std::string_view name, bool in_handler) override;
  void dma_start(int channel, std::uint64_t serial, std::uint32_t addr, std::uint64_t bytes, bool chain) override;
  void dma_end(int channel, std::uint64_t serial, std::uint64_t bytes) override;
  void gs_work(std::uint64_t serial, std::uint64_t primitives, std::uint64_t pixels) override;
  void sif_command(bool to_iop, std::uint32_t cid, std::uint32_t size, std::uint32_t extra) override;
  void rpc(const machine::RpcEvent& event) override;
  void iop_service(std::string_view service, std::string_view what) override;

  // The tracks, as thread ids of the one process.
  enum Track : int { kVideo = 1, kKernel, kGif, kGs, kSif1, kSif0, kSifCommands, kRpc, kIopServices, kEeFunctions };

 private:
  // The field now running is in the range.
  bool recording() const;
  // One event: a slice from from_ns to to_ns, or an instant at from_ns
  // (to_ns kInstant); args is the inside of its "args" object.
  static constexpr std::uint64_t kInstant = UINT64_MAX;
  void event(Track track, std::string_view name, std::uint64_t from_ns, std::uint64_t to_ns, const std::string& args);
  void write(const std::string& text);

  struct Transfer {
    std::uint64_t start_ns, end_ns;
  };
  machine::OutputFile out_;
  std::FILE* file_ = nullptr;
  std::string path_;
  const machine::Clock& clock_;
  FrameRange fields_;
  std::string error_;
  bool first_event_ = true;
  std::uint64_t field_start_ns_ = 0;
  std::uint64_t dma_start_ns_[8] = {};
  std::unordered_map<std::uint64_t, Transfer> gif_transfers_;  // ended, awaiting their GS work
  std::uint64_t rpc_start_ns_ = 0;  // of the bind or call now served
  bool rpc_bind_ = false;
  // The range in machine time, for the slices that close after it: from
  // the blank before its first field (once seen) to the blank that ends it.
  bool range_started_ = false, range_ended_ = false;
  std::uint64_t range_start_ns_ = 0, range_end_ns_ = 0;
  bool functions_shown_ = false;
};
