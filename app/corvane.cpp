// corvane: boots the machine and runs the demo, in a window or headless.
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/options.h"
#include "app/window.h"
#include "demo/startup.h"
#include "machine/machine.h"
#include "machine/sinks/png_sink.h"

int main(int argc, char** argv) {
  if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string error;
  std::optional<Options> options = parse_options(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "corvane: %s\n%s", error.c_str(), kUsage);
    return 2;
  }

  std::unique_ptr<Window> window;
  if (!options->headless) {
    window = Window::open(options->scale_percent);
    if (!window) {
      std::fprintf(stderr, "corvane: use --png DIR --frames N to render without a display\n");
      return 1;
    }
  }

  machine::Config config;
  config.region = options->region;
  config.frame_limit = options->frames;
  config.pacing = options->pacing.value_or(window ? machine::Pacing::paced : machine::Pacing::fast);
  config.program_args = {"host0:corvane.elf"};
  machine::Machine m(config);

  std::unique_ptr<machine::PngSink> png;
  if (!options->png_dir.empty()) {
    png = std::make_unique<machine::PngSink>(options->png_dir, options->png_frames);
    m.add_sink(png.get());
  }
  if (window) m.add_sink(window.get());

  machine::RunResult r = m.boot(crt0_start);
  if (r.kind == machine::StopKind::fault) {
    std::fprintf(stderr, "corvane: the machine stopped after %llu frames: %s\n",
                 static_cast<unsigned long long>(r.frames), r.message.c_str());
    return 1;
  }
  if (png && !png->error().empty()) {
    std::fprintf(stderr, "corvane: PNG output failed: %s\n", png->error().c_str());
    return 1;
  }
  if (png) std::printf("corvane: %llu frames; %llu PNG files in %s\n", static_cast<unsigned long long>(r.frames),
                       static_cast<unsigned long long>(png->written()), options->png_dir.c_str());
  return 0;
}
