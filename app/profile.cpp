/*
 * Counts the board's events into one record per field and turns them into a text report or CSV.
 * Each observer callback finds its record through now(), indexed by the clock's vblank count, and
 * fields_ grows as needed. GIF transfers remember their field by serial, so GS work reported later
 * is charged to the field the transfer ended in. With a function profiler attached, vblank
 * snapshots its running totals in at_blank_, and the EE part subtracts consecutive snapshots to
 * get each field's work.
 */
#include "app/profile.h"

#include <algorithm>
#include <cstdio>

namespace {

// One row of the report and the CSV: its CSV name, its text label and a pointer to the Field
// member it reads, so both outputs loop over kMeasures instead of naming each member.
struct Measure {
  const char* csv;
  const char* text;
  std::uint64_t Profile::Field::*member;
};

// The order here is the row order in both report() and csv(); a counter added to Field appears in
// neither until it has an entry here.
constexpr Measure kMeasures[] = {
    {"kernel_calls", "kernel calls", &Profile::Field::kernel_calls},
    {"gif_transfers", "DMA ch2 (GIF) transfers", &Profile::Field::gif_transfers},
    {"gif_bytes", "DMA ch2 (GIF) bytes", &Profile::Field::gif_bytes},
    {"gs_primitives", "GS primitives", &Profile::Field::primitives},
    {"gs_pixels", "GS pixels", &Profile::Field::pixels},
    {"sif_transfers", "SIF DMA transfers (both ways)", &Profile::Field::sif_transfers},
    {"sif_bytes", "SIF DMA bytes", &Profile::Field::sif_bytes},
    {"rpc_calls", "RPC binds and calls", &Profile::Field::rpc_calls},
};

// snprintf cuts anything longer than 255 characters, so a long name shortens the line rather than
// overflowing the buffer.
std::string line(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

Profile::Field& Profile::now() {
  // Field k runs from blank k - 1 to blank k.
  const auto index = static_cast<std::size_t>(clock_.vblanks());
  // Records are made on first use: with vblanks() at 3, index 3 holds field 4, and fields 1 to 3
  // exist as zero records even if nothing happened in them.
  if (fields_.size() <= index) fields_.resize(index + 1);
  return fields_[index];
}

void Profile::vblank(std::uint64_t) {
  // Pushed once per blank and only with a profiler attached; ee_fields subtracts these snapshots
  // in order.
  if (functions_) at_blank_.push_back(functions_->total());
}

void Profile::kernel_call(std::string_view name, bool) {
  ++now().kernel_calls;
  auto it = calls_.find(name);
  // The transparent comparator lets find take the string_view; a std::string is built only for a
  // name not seen before.
  if (it == calls_.end()) it = calls_.emplace(std::string(name), 0).first;
  ++it->second;
}

void Profile::dma_end(int channel, std::uint64_t serial, std::uint64_t bytes) {
  Field& f = now();
  if (channel == machine::kDmaGif) {
    ++f.gif_transfers;
    f.gif_bytes += bytes;
    // Only GIF transfers are remembered, so that gs_work can charge their later GS work to this
    // field rather than to the field current when it arrives.
    transfer_field_[serial] = static_cast<std::size_t>(clock_.vblanks());
  } else {
    // Every channel other than GIF is counted here as SIF.
    ++f.sif_transfers;
    f.sif_bytes += bytes;
  }
}

void Profile::gs_work(std::uint64_t serial, std::uint64_t primitives, std::uint64_t pixels) {
  auto it = transfer_field_.find(serial);
  // Work for a serial never seen on the GIF channel, or already charged, is dropped; erasing after
  // use keeps the map to transfers still awaiting work.
  if (it == transfer_field_.end()) return;
  Field& f = fields_[it->second];
  f.primitives += primitives;
  f.pixels += pixels;
  transfer_field_.erase(it);
}

void Profile::rpc(const machine::RpcEvent& event) {
  // Every RPC event except an end is counted once.
  if (event.kind != machine::RpcKind::end) ++now().rpc_calls;
}

std::string Profile::report(bool elf) const {
  // At least 1, so an empty profile prints a mean of 0 instead of dividing by zero.
  const double fields = static_cast<double>(std::max<std::size_t>(fields_.size(), 1));
  std::string text = line("corvane profile: %zu fields of machine time (field k ends at vertical blank k)\n",
                          fields_.size());
  text += line("  %-32s %14s %12s %12s\n", "per field", "total", "mean", "most");
  for (const Measure& m : kMeasures) {
    std::uint64_t total = 0, most = 0;
    for (const Field& f : fields_) total += f.*m.member, most = std::max(most, f.*m.member);
    text += line("  %-32s %14llu %12.1f %12llu\n", m.text, static_cast<unsigned long long>(total),
                 static_cast<double>(total) / fields, static_cast<unsigned long long>(most));
  }
  if (!fields_.empty()) {
    // Most pixels wins, primitives breaking ties; max_element keeps the first of equals, and the
    // printed number adds 1 because field k sits at index k - 1.
    const auto worst = std::max_element(fields_.begin(), fields_.end(), [](const Field& a, const Field& b) {
      return a.pixels != b.pixels ? a.pixels < b.pixels : a.primitives < b.primitives;
    });
    text += line("  the busiest field for the GS: field %zu, %llu primitives, %llu pixels, %llu bytes over DMA ch2\n",
                 static_cast<std::size_t>(worst - fields_.begin()) + 1, static_cast<unsigned long long>(worst->primitives),
                 static_cast<unsigned long long>(worst->pixels), static_cast<unsigned long long>(worst->gif_bytes));
  }
  text += "  kernel calls by name:\n";
  std::vector<std::pair<std::string, std::uint64_t>> calls(calls_.begin(), calls_.end());
  // Most calls first; stable_sort keeps the map's name order among equal counts.
  std::stable_sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [name, count] : calls)
    text += line("    %-28s %12llu\n", name.c_str(), static_cast<unsigned long long>(count));
  if (functions_) text += ee_report();
  text += elf ? "  The board's figures above are the same as the host build gives; the EE's time is the core's "
                "cost model's (docs/design.md, \"Console time\").\n"
              : "  The host build runs the program natively, so it has no console time: time per function and "
                "per field needs the console executable (corvane --elf FILE).\n";
  return text;
}

std::string Profile::csv() const {
  std::string text = "field,measure,count\n";
  for (std::size_t i = 0; i < fields_.size(); ++i)
    for (const Measure& m : kMeasures)
      text += std::to_string(i + 1) + "," + m.csv + "," + std::to_string(fields_[i].*m.member) + "\n";
  // Kernel call totals cover the whole run, so their field column is empty; they follow the map's
  // name order.
  for (const auto& [name, count] : calls_) text += ",kernel_call " + name + "," + std::to_string(count) + "\n";
  if (functions_) text += ee_csv();
  return text;
}

// --- The console executable's time ------------------------------------------------

namespace {

using Counts = machine::r5900::FunctionProfiler::Counts;
using Function = machine::r5900::FunctionProfiler::Function;

// EE cycles per millisecond: the clock is 294.912 MHz.
constexpr double kCyclesPerMs = 294'912.0;

// 0 when the whole is 0, so a run with no cycles prints 0.0% rather than a division by zero.
double percent(std::uint64_t part, std::uint64_t whole) {
  return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// The functions that ran, by inclusive cycles, the most first.
std::vector<const Function*> by_inclusive(const std::vector<Function>& functions) {
  std::vector<const Function*> ran;
  for (const Function& f : functions)
    if (f.inclusive.instructions) ran.push_back(&f);
  std::stable_sort(ran.begin(), ran.end(), [](const Function* a, const Function* b) {
    return a->inclusive.cycles != b->inclusive.cycles ? a->inclusive.cycles > b->inclusive.cycles
                                                      : a->exclusive.cycles > b->exclusive.cycles;
  });
  return ran;
}

constexpr std::size_t kFunctionsShown = 30;

}  // namespace

std::vector<Counts> Profile::ee_fields() const {
  std::vector<Counts> fields;
  Counts before;
  // Each snapshot minus the one before it gives a field's work; snapshots of 100 and 250 cycles
  // give the second field 150.
  for (const Counts& at : at_blank_) fields.push_back(at - before), before = at;
  const Counts rest = functions_->total() - before;
  // Work after the last blank becomes a final, unfinished field only if an instruction ran in it.
  if (rest.instructions) fields.push_back(rest);
  return fields;
}

std::string Profile::ee_report() const {
  const Counts total = functions_->total();
  const std::vector<Counts> fields = ee_fields();
  // A PAL field lasts 20 ms (50 a second), an NTSC one 1001/60, about 16.68 ms.
  const double field_ms = clock_.pal() ? 20.0 : 1001.0 / 60.0;
  std::string text = line("  EE work per field, by the core's cost model (%s field: %.2f ms; waiting not counted):\n",
                          clock_.pal() ? "PAL" : "NTSC", field_ms);
  if (!fields.empty()) {
    std::size_t worst = 0, over = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].cycles > fields[worst].cycles) worst = i;
      // A field is over when its cycles take longer than the field: at 294912 cycles per ms a PAL
      // field allows 5,898,240.
      if (static_cast<double>(fields[i].cycles) / kCyclesPerMs > field_ms) ++over;
    }
    const double n = static_cast<double>(fields.size());
    const double mean_ms = static_cast<double>(total.cycles) / kCyclesPerMs / n;
    const double worst_ms = static_cast<double>(fields[worst].cycles) / kCyclesPerMs;
    text += line("    %-30s %14.0f mean, %llu in all\n", "instructions", static_cast<double>(total.instructions) / n,
                 static_cast<unsigned long long>(total.instructions));
    text += line("    %-30s %14.3f ms mean, %.1f%% of the field\n", "console time", mean_ms, 100.0 * mean_ms / field_ms);
    text += line("    %-30s field %zu: %.3f ms, %.1f%% of the field, %llu instructions\n", "the worst", worst + 1,
                 worst_ms, 100.0 * worst_ms / field_ms, static_cast<unsigned long long>(fields[worst].instructions));
    text += line("    %-30s %zu of %zu\n", "fields over their time", over, fields.size());
  }
  const std::vector<const Function*> ran = by_inclusive(functions_->functions());
  // A list of one function or none is reported as an executable without symbols.
  if (functions_->functions().size() <= 1)
    text += "  The executable has no function symbols (stripped?), so all its time is outside them; link it\n"
            "  with its symbol table to see the functions.\n";
  text += line("  EE functions by inclusive cycles (the function and all it calls; exclusive: its own "
               "instructions), %zu of %zu that ran; %% of the run's %llu cycles:\n",
               std::min(ran.size(), kFunctionsShown), ran.size(), static_cast<unsigned long long>(total.cycles));
  text += line("    %-34s %13s %13s %7s %13s %13s %7s\n", "function", "incl. instr", "incl. cycles", "incl.%",
               "excl. instr", "excl. cycles", "excl.%");
  for (std::size_t i = 0; i < ran.size() && i < kFunctionsShown; ++i) {
    const Function& f = *ran[i];
    // %-34.34s pads and cuts each name to 34 characters, so the columns stay aligned.
    text += line("    %-34.34s %13llu %13llu %6.1f%% %13llu %13llu %6.1f%%\n", f.name.c_str(),
                 static_cast<unsigned long long>(f.inclusive.instructions),
                 static_cast<unsigned long long>(f.inclusive.cycles), percent(f.inclusive.cycles, total.cycles),
                 static_cast<unsigned long long>(f.exclusive.instructions),
                 static_cast<unsigned long long>(f.exclusive.cycles), percent(f.exclusive.cycles, total.cycles));
  }
  return text;
}

std::string Profile::ee_csv() const {
  std::string text;
  const std::vector<Counts> fields = ee_fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string field = std::to_string(i + 1);
    text += field + ",ee_instructions," + std::to_string(fields[i].instructions) + "\n";
    text += field + ",ee_cycles," + std::to_string(fields[i].cycles) + "\n";
  }
  for (const Function* f : by_inclusive(functions_->functions())) {
    // A name with a comma or a quote (a template's) is quoted, as CSV quotes.
    std::string name = f->name;
    const bool quote = name.find_first_of(",\"") != std::string::npos;
    // Each quote is doubled by inserting another before it; stepping 2 passes both, so f<"x">
    // becomes f<""x"">, then the whole cell is wrapped in quotes.
    for (std::size_t at = 0; quote && (at = name.find('"', at)) != std::string::npos; at += 2) name.insert(at, 1, '"');
    auto row = [&](const char* measure, std::uint64_t n) {
      const std::string cell = "function " + name + " " + measure;
      // The field column is empty, as for the kernel calls; the quotes wrap the whole cell, prefix
      // and measure included.
      text += "," + (quote ? "\"" + cell + "\"" : cell) + "," + std::to_string(n) + "\n";
    };
    row("inclusive_instructions", f->inclusive.instructions);
    row("inclusive_cycles", f->inclusive.cycles);
    row("exclusive_instructions", f->exclusive.instructions);
    row("exclusive_cycles", f->exclusive.cycles);
  }
  return text;
}
