// corvane --profile: what the board saw of a run, counted per field (the
// machine time from one vertical blank to the next): kernel calls by name,
// DMA transfers and their bytes, the GS's primitives and pixels, SIF
// transfers and RPC calls, and the busiest field. Printed at the end of the
// run, or written as CSV with --profile=FILE.
//
// These are the figures both forms of the program give alike. The host
// build runs the program natively, so it has no console time to show. A
// console executable's run (--elf) adds its time by the core's cost model:
// per field the EE's instructions and its work in milliseconds against the
// field, and per function of the executable its instructions and cycles,
// inclusive and exclusive (machine/r5900/profiler.h).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "machine/clock.h"
#include "machine/r5900/profiler.h"
#include "machine/trace/observer.h"

class Profile final : public machine::Observer {
 public:
  explicit Profile(const machine::Clock& clock) : clock_(clock) {}

  struct Field {
    std::uint64_t kernel_calls = 0, gif_transfers = 0, gif_bytes = 0, primitives = 0, pixels = 0;
    std::uint64_t sif_transfers = 0, sif_bytes = 0, rpc_calls = 0;
    bool operator==(const Field&) const = default;
  };
  // Field k at index k - 1; the last may be unfinished.
  const std::vector<Field>& fields() const { return fields_; }
  const std::map<std::string, std::uint64_t, std::less<>>& kernel_calls() const { return calls_; }

  // The report printed at the end of the run; `elf`: the run was a console
  // executable's.
  std::string report(bool elf) const;
  // The same figures as CSV: "field,measure,count", one row per field and
  // measure, then the kernel calls with the field empty.
  std::string csv() const;

  // The console executable's functions, profiled on its core; finished
  // (FunctionProfiler::finish) before the report is made.
  void show_functions(const machine::r5900::FunctionProfiler* functions) { functions_ = functions; }

  void vblank(std::uint64_t count) override;
  void kernel_call(std::string_view name, bool in_handler) override;
  void dma_end(int channel, std::uint64_t serial, std::uint64_t bytes) override;
  void gs_work(std::uint64_t serial, std::uint64_t primitives, std::uint64_t pixels) override;
  void rpc(const machine::RpcEvent& event) override;

 private:
  Field& now();
  // The EE's work in each field: field k at index k - 1, the last one
  // unfinished when the run ended between blanks.
  std::vector<machine::r5900::FunctionProfiler::Counts> ee_fields() const;
  std::string ee_report() const;
  std::string ee_csv() const;

  const machine::Clock& clock_;
  std::vector<Field> fields_;
  std::map<std::string, std::uint64_t, std::less<>> calls_;
  const machine::r5900::FunctionProfiler* functions_ = nullptr;
  std::vector<machine::r5900::FunctionProfiler::Counts> at_blank_;  // the EE's counts at blank k, index k - 1
  std::unordered_map<std::uint64_t, std::size_t> transfer_field_;  // awaiting their GS work
};
