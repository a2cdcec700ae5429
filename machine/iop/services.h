// The services the machine's IOP runs, by server id.
#pragma once
#include <memory>

#include "kernel/sif_protocol.h"
#include "machine/iop/iop_service.h"

namespace machine {

class Iop;

// Module loader (part of the IOP's system). Procedure 0, 512-byte request:
// word 0 argument length, path at offset 8 (zero-terminated within 252
// bytes), arguments at 260. Reply word: the module's id, or a negative
// Iop::LoadResult.
std::unique_ptr<IopService> make_module_loader(Iop& iop);

// IOP heap (part of the IOP's system). Procedure 1: allocate (word 0 the
// size; reply the address, 0 when there is no room). Procedure 2: free
// (word 0 the address; reply 0, or -1 when it is no block). Procedure 3:
// load a host file (word 0 the address, path at offset 4); reply the bytes
// loaded, or -1 when the file cannot be read and -2 when it does not fit
// the block from that address on.
std::unique_ptr<IopService> make_heap_service(Iop& iop);

// Print service of the host link. Procedure 1: the text up to its zero
// byte (within the 512-byte request) goes to standard output; the reply is
// the request.
std::unique_ptr<IopService> make_print_service(Iop& iop);

// MOD player of the module amigamod (see mod_service.cpp for the commands).
std::unique_ptr<IopService> make_mod_service(Iop& iop);

}  // namespace machine
