// The host link's print service.
#include "machine/iop/iop.h"
#include "machine/iop/services.h"

namespace machine {

namespace {

class PrintService : public IopService {
 public:
  explicit PrintService(Iop& iop) : IopService(iop, HOST_PRINT_SERVER, "host print") {}

  std::vector<std::uint8_t> call(std::uint32_t proc, std::span<const std::uint8_t> request) override {
    if (proc == 1) {
      // The text ends at the request's first zero byte, or at its end when it holds none.
      iop_.print(text_at(request, 0, request.size()));
    }
    // The reply echoes the request's bytes for every procedure, not just procedure 1.
    return {request.begin(), request.end()};
  }
};

}  // namespace

std::unique_ptr<IopService> make_print_service(Iop& iop) { return std::make_unique<PrintService>(iop); }

}  // namespace machine
