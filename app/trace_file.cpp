/*
 * Turns the machine's observer and profiler callbacks into a Chrome trace event JSON file written
 * under a temporary name. Each callback builds one event through event(), which adds the comma
 * separator and hands the text to write(). vblank() tracks the field range that recording() and
 * slice() consult. GIF transfers wait in gif_transfers_ until gs_work() pairs them, and finish()
 * writes the leftovers, closes the JSON and keeps or discards the file.
 */
#include "app/trace_file.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <utility>

#include "app/run_guard.h"
#include "kernel/sif_protocol.h"
#include "machine/hex.h"
#include "machine/r5900/cycles.h"

namespace {

// Indexed by Track value, so entry 0 is unused and each name sits at its track's thread id.
constexpr const char* kTrackNames[] = {"",         "Video",        "EE kernel", "DMA ch2 GIF",  "GS",
                                       "DMA ch6 SIF1 (EE to IOP)", "DMA ch5 SIF0 (IOP to EE)", "SIF commands",
                                       "IOP RPC", "IOP services", "EE functions"};

// A JSON string, quoted.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Microseconds, the trace format's unit, to the nanosecond.
std::string micros(std::uint64_t ns) {
  char text[32];
  // Splits the time into whole microseconds and a three-digit nanosecond remainder, so 1234567 ns
  // gives 1234.567.
  std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ns / 1000),
                static_cast<unsigned long long>(ns % 1000));
  return text;
}

std::string number(std::uint64_t n) { return std::to_string(n); }

const char* command_name(std::uint32_t cid) {
  switch (cid) {
    case SIF_CMD_CHANGE_ADDR: return "change receive address";
    case SIF_CMD_SET_SREG: return "set software register";
    case SIF_CMD_INIT: return "init";
    case SIF_CMD_RESET: return "IOP reset";
    case SIF_CMD_RPC_END: return "RPC end";
    case SIF_CMD_RPC_BIND: return "RPC bind";
    case SIF_CMD_RPC_CALL: return "RPC call";
    case SIF_CMD_RPC_FETCH: return "RPC fetch";
    default: return "command";
  }
}

}  // namespace

// range_started_ starts true when the range begins at field 1, because no vertical blank comes
// before that field to start it.
TraceFile::TraceFile(const std::string& path, const machine::Clock& clock, FrameRange fields)
    : out_(path), path_(path), clock_(clock), fields_(fields), range_started_(fields.first <= 1) {
  // Written under a temporary name and given its own when whole.
  file_ = out_.stream("w");
  if (!file_) {
    error_ = out_.why();
    return;
  }
  watch_unfinished(out_.temporary());  // a file cut short is no JSON: an end at once removes it
  write("{\"displayTimeUnit\":\"ms\",\"traceEvents\":[\n");
  auto meta = [this](const char* what, int tid, const std::string& args) {
    write(std::string(first_event_ ? "" : ",\n") + "{\"ph\":\"M\",\"pid\":1,\"tid\":" + std::to_string(tid) +
          ",\"name\":\"" + what + "\",\"args\":{" + args + "}}");
    first_event_ = false;
  };
  meta("process_name", 0, "\"name\":\"Corvane machine\"");
  // Names and orders only kVideo through kIopServices; the EE functions track gets its metadata
  // from show_functions().
  for (int tid = kVideo; tid <= kIopServices; ++tid) {
    meta("thread_name", tid, "\"name\":" + quoted(kTrackNames[tid]));
    meta("thread_sort_index", tid, "\"sort_index\":" + std::to_string(tid));
  }
}

TraceFile::~TraceFile() {
  if (file_) std::fclose(file_);
}

const std::string& TraceFile::finish() {
  if (!file_) return error_;
  // Transfers the run ended before the GS's work was handed over.
  for (const auto& [serial, t] : gif_transfers_)
    event(kGs, "GS work", t.start_ns, t.end_ns, "\"transfer\":" + number(serial));
  gif_transfers_.clear();
  write("\n]");
  // The note is written only when show_functions() was called, because only then does the
  // functions track exist.
  if (functions_shown_)
    write(",\"otherData\":{\"ee_functions\":\"calls of at least " + micros(kShortestSliceNs) +
          " us of console time; shorter ones are left out\"}");
  write("}\n");
  // A close failure is recorded only when there is no earlier error, so error() keeps the first
  // one.
  if (std::fclose(std::exchange(file_, nullptr)) != 0 && error_.empty()) error_ = std::strerror(errno);
  const std::string temporary = out_.temporary();
  // Any error discards the temporary file; otherwise keep() gives it its name, and a failure there
  // becomes the error.
  if (!error_.empty())
    out_.discard();
  else if (!out_.keep())
    error_ = out_.why();
  forget_unfinished(temporary);
  return error_;
}

void TraceFile::write(const std::string& text) {
  // After the first failed write, every later write is dropped and error_ keeps its cause.
  if (!file_ || !error_.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) error_ = std::strerror(errno);
}

bool TraceFile::recording() const {
  // vblanks() counts the blanks so far, and field k runs after blank k - 1; after 4 blanks, field
  // 5 is running.
  const std::uint64_t field = clock_.vblanks() + 1;
  return field >= fields_.first && field <= fields_.last;
}

void TraceFile::event(Track track, std::string_view name, std::uint64_t from_ns, std::uint64_t to_ns,
                      const std::string& args) {
  std::string text = std::string(first_event_ ? "" : ",\n") + "{\"name\":" + quoted(name) + ",\"pid\":1,\"tid\":" +
                     std::to_string(track) + ",\"ts\":" + micros(from_ns);
  // Slices are complete events with a duration; instants use thread scope, so they stay on their
  // own track.
  text += to_ns != kInstant ? ",\"ph\":\"X\",\"dur\":" + micros(to_ns - from_ns) : std::string(",\"ph\":\"i\",\"s\":\"t\"");
  text += ",\"args\":{" + args + "}}";
  first_event_ = false;
  write(text);
}

void TraceFile::show_functions(machine::r5900::FunctionProfiler& functions) {
  functions.set_slice_sink(this, machine::r5900::cycles_at_ns(kShortestSliceNs));
  functions_shown_ = true;
  // Begins with a comma unconditionally, because the constructor's metadata is always written
  // before this.
  write(",\n{\"ph\":\"M\",\"pid\":1,\"tid\":" + std::to_string(kEeFunctions) +
        ",\"name\":\"thread_name\",\"args\":{\"name\":" + quoted(kTrackNames[kEeFunctions]) + "}}");
  // Beside the EE kernel's calls.
  write(",\n{\"ph\":\"M\",\"pid\":1,\"tid\":" + std::to_string(kEeFunctions) +
        ",\"name\":\"thread_sort_index\",\"args\":{\"sort_index\":" + std::to_string(kKernel) + "}}");
}

// A call, clipped to the range: the slices a range cuts through end at its
// ends, so they still nest.
void TraceFile::slice(std::string_view function, std::uint64_t from_cycle, std::uint64_t to_cycle, std::uint32_t depth) {
  // Nothing is shown until the range starts; after that, a call is clipped to the range, so a call
  // from 9 to 30 ms in a range of 10 to 20 ms shows as 10 to 20 ms.
  if (!range_started_) return;
  std::uint64_t from = std::max(machine::r5900::ns_of_cycles(from_cycle), range_start_ns_);
  std::uint64_t to = machine::r5900::ns_of_cycles(to_cycle);
  if (range_ended_) to = std::min(to, range_end_ns_);
  if (to <= from) return;
  event(kEeFunctions, function, from, to, "\"depth\":" + number(depth));
}

void TraceFile::vblank(std::uint64_t count) {
  const std::uint64_t now = clock_.now_ns();
  // The blank before the first field starts the range, so a first field of 5 starts at blank 4;
  // blank `last` ends the range.
  if (count + 1 == fields_.first) range_started_ = true, range_start_ns_ = now;
  if (count == fields_.last) range_ended_ = true, range_end_ns_ = now;
  // A field's slice runs from the previous blank to this one, for each blank k with first <= k <=
  // last.
  if (count >= fields_.first && count <= fields_.last)
    event(kVideo, "field " + number(count), field_start_ns_, now, "\"field\":" + number(count));
  if (count + 1 >= fields_.first && count <= fields_.last)
    event(kVideo, "vblank " + number(count), now, kInstant, "\"vblank\":" + number(count));
  field_start_ns_ = now;
}

void TraceFile::kernel_call(std::string_view name, bool in_handler) {
  if (!recording()) return;
  event(kKernel, name, clock_.now_ns(), kInstant, in_handler ? "\"in_handler\":true" : "");
}

void TraceFile::dma_start(int channel, std::uint64_t, std::uint32_t, std::uint64_t, bool) {
  // The start time is taken even outside the range, so a transfer that ends inside the range still
  // has its start; channel & 7 keeps the index inside the array.
  dma_start_ns_[channel & 7] = clock_.now_ns();
}

void TraceFile::dma_end(int channel, std::uint64_t serial, std::uint64_t bytes) {
  if (!recording()) return;
  const std::uint64_t start = dma_start_ns_[channel & 7], now = clock_.now_ns();
  if (channel == machine::kDmaGif) {
    event(kGif, "GIF transfer", start, now, "\"transfer\":" + number(serial) + ",\"bytes\":" + number(bytes));
    // Only transfers that end inside the range are held, so gs_work pairs only those.
    gif_transfers_[serial] = {start, now};
  } else {
    event(channel == machine::kDmaSif1 ? kSif1 : kSif0, channel == machine::kDmaSif1 ? "SIF1 transfer" : "SIF0 transfer",
          start, now, "\"bytes\":" + number(bytes));
  }
}

void TraceFile::gs_work(std::uint64_t serial, std::uint64_t primitives, std::uint64_t pixels) {
  auto t = gif_transfers_.find(serial);
  if (t == gif_transfers_.end()) return;  // a transfer outside the range
  event(kGs, "GS work", t->second.start_ns, t->second.end_ns,
        "\"transfer\":" + number(serial) + ",\"primitives\":" + number(primitives) + ",\"pixels\":" + number(pixels));
  gif_transfers_.erase(t);
}

void TraceFile::sif_command(bool to_iop, std::uint32_t cid, std::uint32_t size, std::uint32_t extra) {
  if (!recording()) return;
  event(kSifCommands, std::string(to_iop ? "to IOP: " : "to EE: ") + command_name(cid), clock_.now_ns(), kInstant,
        "\"cid\":\"" + machine::hex(cid) + "\",\"size\":" + number(size) + ",\"extra\":" + number(extra));
}

void TraceFile::rpc(const machine::RpcEvent& e) {
  // A bind or call records only its start time and kind; a second start before an end replaces the
  // first.
  if (e.kind != machine::RpcKind::end) {
    rpc_start_ns_ = clock_.now_ns();
    rpc_bind_ = e.kind == machine::RpcKind::bind;
    return;
  }
  if (!recording()) return;
  std::string service = e.service.empty() ? "server " + machine::hex(e.server) : std::string(e.service);
  event(kRpc, rpc_bind_ ? "bind " + service : "call " + service + " #" + number(e.proc), rpc_start_ns_,
        clock_.now_ns(),
        "\"server\":\"" + machine::hex(e.server) + "\",\"proc\":" + number(e.proc) + ",\"send\":" + number(e.send) +
            ",\"recv\":" + number(e.recv));
}

void TraceFile::iop_service(std::string_view service, std::string_view what) {
  if (!recording()) return;
  event(kIopServices, std::string(service) + ": " + std::string(what), clock_.now_ns(), kInstant, "");
}
