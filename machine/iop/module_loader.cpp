// The module loader service and the modules the machine knows.
#include <string>

#include "machine/iop/iop.h"
#include "machine/iop/services.h"

namespace machine {

namespace {

class ModuleLoader : public IopService {
 public:
  explicit ModuleLoader(Iop& iop) : IopService(iop, IOP_LOADER_SERVER, "module loader") {}

  std::vector<std::uint8_t> call(std::uint32_t proc, std::span<const std::uint8_t> request) override {
    if (proc != 0 || request.size() < 260) return reply_word(Iop::kBadRequest);
    const std::string path = text_at(request, 8, 252);
    if (path.size() == 252) return reply_word(Iop::kBadRequest);
    // The modules the machine knows take no arguments; they are accepted and
    // not looked at.
    return reply_word(iop_.load_module(path));
  }
};

}  // namespace

std::unique_ptr<IopService> make_module_loader(Iop& iop) { return std::make_unique<ModuleLoader>(iop); }

}  // namespace machine
