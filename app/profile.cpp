#include "app/profile.h"

#include <algorithm>
#include <cstdio>

namespace {

struct Measure {
  const char* csv;
  const char* text;
  std::uint64_t Profile::Field::*member;
};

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

std::string line(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

Profile::Field& Profile::now() {
  // Field k runs from blank k - 1 to blank k.
  const auto index = static_cast<std::size_t>(clock_.vblanks());
  if (fields_.size() <= index) fields_.resize(index + 1);
  return fields_[index];
}

void Profile::kernel_call(std::string_view name, bool) {
  ++now().kernel_calls;
  auto it = calls_.find(name);
  if (it == calls_.end()) it = calls_.emplace(std::string(name), 0).first;
  ++it->second;
}

void Profile::dma_end(int channel, std::uint64_t serial, std::uint64_t bytes) {
  Field& f = now();
  if (channel == machine::kDmaGif) {
    ++f.gif_transfers;
    f.gif_bytes += bytes;
    transfer_field_[serial] = static_cast<std::size_t>(clock_.vblanks());
  } else {
    ++f.sif_transfers;
    f.sif_bytes += bytes;
  }
}

void Profile::gs_work(std::uint64_t serial, std::uint64_t primitives, std::uint64_t pixels) {
  auto it = transfer_field_.find(serial);
  if (it == transfer_field_.end()) return;
  Field& f = fields_[it->second];
  f.primitives += primitives;
  f.pixels += pixels;
  transfer_field_.erase(it);
}

void Profile::rpc(const machine::RpcEvent& event) {
  if (event.kind != machine::RpcKind::end) ++now().rpc_calls;
}

std::string Profile::report(bool elf) const {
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
    const auto worst = std::max_element(fields_.begin(), fields_.end(), [](const Field& a, const Field& b) {
      return a.pixels != b.pixels ? a.pixels < b.pixels : a.primitives < b.primitives;
    });
    text += line("  the busiest field for the GS: field %zu, %llu primitives, %llu pixels, %llu bytes over DMA ch2\n",
                 static_cast<std::size_t>(worst - fields_.begin()) + 1, static_cast<unsigned long long>(worst->primitives),
                 static_cast<unsigned long long>(worst->pixels), static_cast<unsigned long long>(worst->gif_bytes));
  }
  text += "  kernel calls by name:\n";
  std::vector<std::pair<std::string, std::uint64_t>> calls(calls_.begin(), calls_.end());
  std::stable_sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [name, count] : calls)
    text += line("    %-28s %12llu\n", name.c_str(), static_cast<unsigned long long>(count));
  text += elf ? "  These are the board's figures, the same as the host build gives; time per function and "
                "per field by the core's cost model is not in this profile yet.\n"
              : "  The host build runs the program natively, so it has no console time: time per function and "
                "per field needs the console executable (corvane --elf FILE).\n";
  return text;
}

std::string Profile::csv() const {
  std::string text = "field,measure,count\n";
  for (std::size_t i = 0; i < fields_.size(); ++i)
    for (const Measure& m : kMeasures)
      text += std::to_string(i + 1) + "," + m.csv + "," + std::to_string(fields_[i].*m.member) + "\n";
  for (const auto& [name, count] : calls_) text += ",kernel_call " + name + "," + std::to_string(count) + "\n";
  return text;
}
