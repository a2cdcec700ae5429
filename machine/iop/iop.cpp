/*
 * Models the IOP side of the EE link: 2 MiB of memory, a heap, host file access, module loading,
 * and the SIF command and RPC server layers. boot clears servers, modules and heap, registers the
 * loader, heap and (with a host link) print services, and announces the receive area and ready
 * flags. command_arrived copies and records each packet, then answers it or hands it to on_bind,
 * on_call or on_fetch, whose replies go out through send_to_ee once the EE has said where it
 * receives. A reset command only sets rebooting_; the reboot happens at the next vblank, and
 * packets arriving meanwhile are recorded but not answered.
 */
#include "machine/iop/iop.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "kernel/sif_protocol.h"
#include "machine/hex.h"
#include "machine/iop/mod_player.h"
#include "machine/iop/services.h"

namespace machine {

namespace {

constexpr std::uint32_t kRpcPacket = 64;

// The stand-in module files in host0: (and the ROM's LIBSD) are text:
//   corvane-irx
//   module <name>
// with <name> one of the modules below.
constexpr const char* kModuleMagic = "corvane-irx\n";

// The name is what follows the first "module " after the magic, up to the line end:
// "corvane-irx\nmodule libsd\n" gives "libsd". A file without the magic, or without "module ",
// gives an empty name, which find_module treats as not a module.
std::string module_name_of(const std::vector<std::uint8_t>& file) {
  std::string text(file.begin(), file.end());
  if (text.rfind(kModuleMagic, 0) != 0) return {};
  std::size_t at = text.find("module ", std::strlen(kModuleMagic));
  if (at == std::string::npos) return {};
  std::size_t end = text.find_first_of("\r\n", at);
  return text.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
}

}  // namespace

Iop::Iop(FaultReporter& faults, SifPort& sif, ModPlayer& player, IopOptions options)
    : faults_(faults),
      sif_(sif),
      player_(player),
      options_(std::move(options)),
      memory_(kMemorySize),
      heap_(kHeapBase, kMemorySize) {
  // Without answers the IOP never boots, and command_arrived only records packets, so nothing is
  // ever sent to the EE.
  if (options_.answers) boot();
}

Iop::~Iop() = default;

void Iop::boot() {
  // Whatever played before the reboot is gone with the player module.
  player_.unload();
  // Clearing servers_ first matters: add_service places each record by the count of servers
  // already present, so after a boot the module loader again gets the first record.
  servers_.clear();
  modules_.clear();
  heap_.clear();
  // 0 until the EE names its receive address; send_to_ee refuses to send before then.
  ee_recv_ = 0;
  rpc_start_seen_ = false;
  recv_area_ = kRecvArea;
  add_service(make_module_loader(*this));
  add_service(make_heap_service(*this));
  if (options_.host_link) add_service(make_print_service(*this));
  sif_.iop_set_recv_addr(recv_area_);
  sif_.iop_set_flags(SIF_STAT_SIF_UP | SIF_STAT_CMD_READY | SIF_STAT_BOOT_DONE);
  // Ends the window in which command_arrived records packets without answering them.
  rebooting_ = false;
}

void Iop::on_vblank() {
  if (rebooting_) boot();
}

std::uint8_t* Iop::memory(std::uint32_t addr, std::uint32_t size, const char* who) {
  // Comparing size with the room left after addr keeps addr + size from overflowing 32 bits; addr
  // equal to kMemorySize with size 0 passes and yields the end pointer.
  if (addr > kMemorySize || size > kMemorySize - addr)
    faults_.fault(std::string(who) + " reaches IOP memory " + hex(addr) + " + " + std::to_string(size) +
                  " bytes, beyond its 2 MiB");
  return memory_.data() + addr;
}

std::vector<Iop::Received> Iop::received(std::uint32_t cid) const {
  std::vector<Received> out;
  for (const Received& r : received_)
    if (r.cid == cid) out.push_back(r);
  return out;
}

void Iop::add_service(std::unique_ptr<IopService> service) {
  // Each server takes a 0x40-byte record followed by its kServerBuffer-byte receive buffer, packed
  // from kServerArea in the order added: the third server's record is at kServerArea + 2 *
  // (kServerBuffer + 0x40).
  const std::uint32_t record = kServerArea + static_cast<std::uint32_t>(servers_.size()) * (kServerBuffer + 0x40);
  servers_.push_back({std::move(service), record, record + 0x40});
}

const Iop::Server* Iop::server_with_id(std::uint32_t id) const {
  for (const Server& s : servers_)
    if (s.service->id() == id) return &s;
  return nullptr;
}

bool Iop::has_service(std::uint32_t id) const { return server_with_id(id) != nullptr; }

std::uint32_t Iop::server_record(std::uint32_t id) const {
  const Server* s = server_with_id(id);
  // 0 stands for no server with that id.
  return s ? s->record : 0;
}

std::uint32_t Iop::server_buffer(std::uint32_t id) const {
  const Server* s = server_with_id(id);
  return s ? s->buffer : 0;
}

Iop::Server* Iop::server_at(std::uint32_t record) {
  for (Server& s : servers_)
    if (s.record == record) return &s;
  return nullptr;
}

void Iop::print(const std::string& text) {
  // Kept in console_ and also written straight through to stdout.
  console_ += text;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

HostFile Iop::host_file(std::string_view path, std::size_t max_size) const {
  // Without a host link every path reports no_device, just as a path on a device other than host0:
  // does.
  if (!options_.host_link) return {{}, HostFileError::no_device};
  return read_host_file(options_.host_dir, path, max_size);
}

std::int32_t Iop::load_module(const std::string& path) {
  const std::int32_t result = find_module(path);
  if (observer_) observer_->iop_service("module loader", "load " + path + " -> " + std::to_string(result));
  return result;
}

std::int32_t Iop::find_module(const std::string& path) {
  std::vector<std::uint8_t> file;
  if (path.rfind("rom0:", 0) == 0) {
    // The only rom0: module is LIBSD, made in memory when rom_libsd is set.
    if (path != "rom0:LIBSD" || !options_.rom_libsd) return kNotFound;
    const std::string libsd = std::string(kModuleMagic) + "module libsd\n";
    file.assign(libsd.begin(), libsd.end());
  } else {
    // A file larger than IOP memory cannot be a module, so too_large becomes kNotModule below.
    HostFile f = host_file(path, kMemorySize);  // a device other than host0: is none
    if (f.error == HostFileError::no_device) return kNoDevice;
    if (f.error != HostFileError::none) {
      report_host_module(path, f.error == HostFileError::too_large ? "not a module" : "no such file");
      return f.error == HostFileError::too_large ? kNotModule : kNotFound;
    }
    file = std::move(f.bytes);
  }
  const std::string name = module_name_of(file);
  if (name != "libsd" && name != "amigamod") {
    // Only host0: paths are reported; a rom0: file is made here and always names libsd.
    if (path.rfind("host0:", 0) == 0) report_host_module(path, "not a module");
    return kNotModule;
  }
  // A module already loaded gets kResident and no new id.
  if (module_loaded(name)) return kResident;
  if (name == "amigamod") {
    // amigamod needs libsd first; loading it adds the mod service, which takes the next server
    // record.
    if (!module_loaded("libsd")) return kNeedsLibsd;
    add_service(make_mod_service(*this));
  }
  modules_.insert(name);
  // Each newly loaded module gets the next id in turn.
  return next_module_id_++;
}

void Iop::report_host_module(const std::string& path, const char* what) {
  // The program runs on without the module, silently; the person running
  // it learns why, once, and where the folder is looked for.
  if (!reported_.insert(path).second) return;
  std::error_code ec;
  // A missing folder explains the failure better than the per-file reason.
  if (!std::filesystem::is_directory(options_.host_dir, ec)) what = "no such folder";
  std::fprintf(stderr,
               "corvane: the IOP cannot load %s from the host folder %s (%s), so the demo runs without its music; "
               "put the host0/ folder beside the corvane executable or name it with --host DIR or CORVANE_HOST=DIR\n",
               path.c_str(), options_.host_dir.c_str(), what);
}

// --- The command layer ---------------------------------------------------------

void Iop::command_arrived(std::uint32_t addr, std::uint32_t size) {
  const std::uint8_t* bytes = memory(addr, size, "command packet");
  std::vector<std::uint8_t> p(bytes, bytes + size);
  // The header needs 16 bytes: size word, extra address, cid and the word that tells the two kinds
  // of INIT apart.
  if (size < 16) faults_.fault("command packet of " + std::to_string(size) + " bytes reached the IOP (at least 16)");
  const std::uint32_t size_word = word_at(p, 0), extra_dest = word_at(p, 4), cid = word_at(p, 8);
  // The low byte of the first word is the packet size and the bits above it the size of extra data
  // at the second word's address: 0x00020040 means a 64-byte packet with 0x200 bytes of extra
  // data.
  if ((size_word & 0xff) != size)
    faults_.fault("command packet " + hex(cid) + " says it has " + std::to_string(size_word & 0xff) + " bytes, but " +
                  std::to_string(size) + " were transferred");
  const std::uint32_t extra_size = size_word >> 8;
  std::vector<std::uint8_t> extra;
  if (extra_size) {
    const std::uint8_t* e = memory(extra_dest, extra_size, "extra data");
    extra.assign(e, e + extra_size);
  }
  // Recorded whether or not the IOP answers, for received().
  received_.push_back({cid, p, extra});
  if (observer_) observer_->sif_command(true, cid, size, extra_size);
  // Noted even when the IOP does not answer, but not while a reboot is pending.
  if (cid == SIF_CMD_INIT && word_at(p, 12) != 0 && !rebooting_) rpc_start_seen_ = true;
  if (!options_.answers || rebooting_) return;
  if (addr != recv_area_)
    faults_.fault("command packet " + hex(cid) + " was sent to IOP address " + hex(addr) +
                  "; the IOP's command layer receives at " + hex(recv_area_));
  switch (cid) {
    case SIF_CMD_CHANGE_ADDR: ee_recv_ = word_at(p, 16); return;
    case SIF_CMD_INIT:
      // Word 12 is 0 when the EE's command layer starts and non-zero when its RPC layer starts.
      if (word_at(p, 12) == 0) {
        ee_recv_ = word_at(p, 16);  // the EE's command layer starts
      } else {
        // The EE's RPC layer starts: software register 0 := 1.
        std::vector<std::uint8_t> sreg(24);
        // A 24-byte SET_SREG packet: size 24, the cid at word 8, register 0 at word 16 and the
        // value 1 at word 20.
        put_word(sreg, 0, 24), put_word(sreg, 8, SIF_CMD_SET_SREG), put_word(sreg, 16, 0), put_word(sreg, 20, 1);
        send_to_ee(std::move(sreg));
      }
      return;
    case SIF_CMD_RESET:
      rebooting_ = true;
      return;
    case SIF_CMD_RPC_BIND: on_bind(p); return;
    case SIF_CMD_RPC_CALL: on_call(p); return;
    case SIF_CMD_RPC_FETCH: on_fetch(p); return;
    default: return;  // no handler on the IOP: dropped
  }
}

std::string Iop::describe_command(const std::vector<std::uint8_t>& p) const {
  const std::uint32_t cid = word_at(p, 8);
  auto server = [](const Server* s, std::uint32_t fallback) {
    return s ? "the " + std::string(s->service->name()) : "IOP server " + hex(fallback) + ", which does not run";
  };
  switch (cid) {
    case SIF_CMD_CHANGE_ADDR: return "command 0x80000000 (the EE's new receive address)";
    case SIF_CMD_SET_SREG: return "command 0x80000001 (set a software register)";
    case SIF_CMD_INIT:
      return word_at(p, 12) ? "command 0x80000002 (the RPC layer's start)" : "command 0x80000002 (the command layer's start)";
    case SIF_CMD_RESET: return "command 0x80000003 (IOP reset)";
    case SIF_CMD_RPC_END: return "command 0x80000008 (an RPC end: the EE's answer to a request of the IOP)";
    case SIF_CMD_RPC_BIND: return "an RPC bind to " + server(server_with_id(word_at(p, 32)), word_at(p, 32));
    case SIF_CMD_RPC_CALL: {
      // Calls name their server by record address (word 52), not by id.
      const std::uint32_t record = word_at(p, 52);
      const Server* s = nullptr;
      for (const Server& candidate : servers_)
        if (candidate.record == record) s = &candidate;
      return "an RPC call of procedure " + std::to_string(word_at(p, 32)) + " to " + server(s, record);
    }
    case SIF_CMD_RPC_FETCH: return "an RPC fetch of IOP memory";
    default: return "command " + hex(cid);
  }
}

void Iop::send_to_ee(std::vector<std::uint8_t> packet, std::uint32_t extra_dest, std::vector<std::uint8_t> extra) {
  // Replies cannot be placed until the EE has announced its receive address through CHANGE_ADDR or
  // a command-layer INIT.
  if (ee_recv_ == 0)
    faults_.fault("the IOP has a packet for the EE, but the EE's command layer never told it where it receives");
  // The header announces the extra data that goes ahead of the packet:
  // its size above the size byte, and where it is placed.
  if (!extra.empty()) {
    // The size byte is kept and the extra size goes above it: a 64-byte packet with 256 extra
    // bytes gets 0x10040.
    put_word(packet, 0, (word_at(packet, 0) & 0xff) | static_cast<std::uint32_t>(extra.size()) << 8);
    put_word(packet, 4, extra_dest);
  }
  if (observer_)
    observer_->sif_command(false, word_at(packet, 8), static_cast<std::uint32_t>(packet.size()),
                           static_cast<std::uint32_t>(extra.size()));
  sif_.send_to_ee(ee_recv_, std::move(packet), extra_dest, std::move(extra));
}

void Iop::move_receive_area(std::uint32_t addr) {
  // Updated before the EE is told, so packets sent to the new address are accepted at once.
  recv_area_ = addr;
  std::vector<std::uint8_t> p(20);
  put_word(p, 0, 20), put_word(p, 8, SIF_CMD_CHANGE_ADDR), put_word(p, 16, addr);
  send_to_ee(std::move(p));
}

// --- The RPC layer's server side ------------------------------------------------

std::vector<std::uint8_t> Iop::end_packet(const std::vector<std::uint8_t>& request, std::uint32_t cid) {
  std::vector<std::uint8_t> end(kRpcPacket);
  put_word(end, 0, kRpcPacket);
  put_word(end, 8, SIF_CMD_RPC_END);
  // Words 20 to 28 are copied from the request so the EE can match the end to what it sent; word
  // 32 names the command being answered.
  put_word(end, 20, word_at(request, 20));  // the requester's packet
  put_word(end, 24, word_at(request, 24));  // serial
  put_word(end, 28, word_at(request, 28));  // client
  put_word(end, 32, cid);
  return end;
}

void Iop::on_bind(const std::vector<std::uint8_t>& p) {
  std::vector<std::uint8_t> end = end_packet(p, SIF_CMD_RPC_BIND);
  const Server* s = server_with_id(word_at(p, 32));
  // For an unknown server the record and buffer words are left 0.
  if (s) {
    put_word(end, 36, s->record);
    put_word(end, 40, s->buffer);
  }
  const RpcEvent bind{RpcKind::bind, word_at(p, 32), 0, 0, 0, s ? s->service->name() : ""};
  if (observer_) observer_->rpc(bind);
  send_to_ee(std::move(end));
  if (observer_) observer_->rpc({RpcKind::end, bind.server, 0, 0, 0, bind.service});
}

void Iop::on_call(const std::vector<std::uint8_t>& p) {
  const std::uint32_t record = word_at(p, 52);
  Server* s = server_at(record);
  // Record addresses are given out only by on_bind, from servers_.
  if (!s) faults_.fault("RPC call to IOP server record " + hex(record) + ", which no bind gave out");
  const std::uint32_t send_size = word_at(p, 36), extra_size = word_at(p, 0) >> 8, extra_dest = word_at(p, 4);
  // The extra data must be exactly the send data and must land in the server's receive buffer.
  if (send_size != extra_size || (send_size && extra_dest != s->buffer))
    faults_.fault("RPC call to the " + std::string(s->service->name()) + " sends " + std::to_string(send_size) +
                  " bytes but carries " + std::to_string(extra_size) + " bytes for IOP address " + hex(extra_dest) +
                  " (its receive buffer is at " + hex(s->buffer) + ")");
  if (send_size > kServerBuffer)
    faults_.fault("RPC call to the " + std::string(s->service->name()) + " sends " + std::to_string(send_size) +
                  " bytes, more than its receive buffer holds");
  const std::uint8_t* data = memory(s->buffer, send_size, "RPC request");
  const std::uint32_t recv_addr = word_at(p, 40), recv_size = word_at(p, 44), mode = word_at(p, 48);
  const RpcEvent call{RpcKind::call, s->service->id(), word_at(p, 32), send_size, recv_size, s->service->name()};
  if (observer_) observer_->rpc(call);
  std::vector<std::uint8_t> reply = s->service->call(call.proc, {data, send_size});
  // The reply is cut or zero-padded to what the caller asked for: a 4-byte reply with recv_size 16
  // goes out as 16 bytes, the last 12 zero.
  reply.resize(recv_size);
  if (mode == 1) {
    // Mode 1: an end packet that carries the reply as extra data for recv_addr.
    send_to_ee(end_packet(p, SIF_CMD_RPC_CALL), recv_addr, recv_size ? std::move(reply) : std::vector<std::uint8_t>{});
    if (observer_) observer_->rpc({RpcKind::end, call.server, call.proc, send_size, recv_size, call.service});
    return;
  }
  // Reply mode 0: the data, then the request written back with a cleared
  // slot word, which frees the caller's packet.
  if (recv_size) sif_.write_to_ee(recv_addr, std::move(reply));
  std::vector<std::uint8_t> back = p;
  put_word(back, 16, 0);
  put_word(back, 24, 0);
  put_word(back, 32, SIF_CMD_RPC_CALL);
  // Word 20 is the requester's packet in EE memory, the same word end_packet copies.
  sif_.write_to_ee(word_at(p, 20), std::move(back));
  if (observer_) observer_->rpc({RpcKind::end, call.server, call.proc, send_size, recv_size, call.service});
}

void Iop::on_fetch(const std::vector<std::uint8_t>& p) {
  const std::uint32_t src = word_at(p, 32), dest = word_at(p, 36), size = word_at(p, 40);
  const std::uint8_t* data = memory(src, size, "RPC fetch");
  // Fetch copies size bytes of IOP memory from src to dest in EE memory, as the extra data of the
  // end packet.
  send_to_ee(end_packet(p, SIF_CMD_RPC_FETCH), dest, std::vector<std::uint8_t>(data, data + size));
}

}  // namespace machine
