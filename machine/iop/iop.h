// The IOP: its 2 MiB memory, its SIF command layer, the server side of its
// RPC layer and the services it runs (module loader, heap, MOD player,
// the host link's print service).
//
// Memory map: the command receive area at 0x1000 (moved by
// move_receive_area), server records and their receive buffers from
// 0x10000, the heap from 0x100000 to the end of memory.
//
// Start-up: at power-on the IOP is running: SIF register 4 shows the SIF
// up, the command layer ready and the boot finished, and register 2 holds
// the receive area's address. A reset command (0x80000003) reboots it: it
// drops its modules, services, heap and what it knew of the EE, and comes
// back with the same flags at the next vertical blank.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "machine/iop/heap.h"
#include "machine/iop/host_fs.h"
#include "machine/iop/iop_service.h"
#include "machine/ports/fault_reporter.h"
#include "machine/ports/iop_port.h"
#include "machine/ports/sif_port.h"
#include "machine/trace/observer.h"
#include "machine/zeroed_memory.h"

namespace machine {

class ModPlayer;

struct IopOptions {
  bool rom_libsd = true;  // the ROM holds the LIBSD module
  bool host_link = true;  // the host link serves host0: and the print service
  std::string host_dir;   // the host0: directory
  bool answers = true;    // false: the IOP never boots and never answers
};

class Iop final : public IopPort {
 public:
  static constexpr std::uint32_t kMemorySize = 0x200000;
  static constexpr std::uint32_t kRecvArea = 0x1000;
  static constexpr std::uint32_t kServerArea = 0x10000;
  static constexpr std::uint32_t kServerBuffer = 0x1000;  // receive buffer of each service
  static constexpr std::uint32_t kHeapBase = 0x100000;

  // Result words of the module loader.
  enum LoadResult : std::int32_t {
    kNoDevice = -1,      // a path on a device the IOP does not have
    kNotFound = -2,      // no such file, or a host path that leads outside host0:
    kNotModule = -3,     // the file is not a module
    kNeedsLibsd = -4,    // the MOD player needs LIBSD loaded first
    kResident = -5,      // already loaded
    kBadRequest = -6,    // path without its terminating zero
  };

  // The IOP talks to the EE through its end of the SIF, plays music on the
  // MOD player and reports faults to the board.
  Iop(FaultReporter& faults, SifPort& sif, ModPlayer& player, IopOptions options);
  ~Iop();

  // IOP memory [addr, addr + size); stops the machine when it leaves the 2 MiB.
  std::uint8_t* memory(std::uint32_t addr, std::uint32_t size, const char* who) override;

  void command_arrived(std::uint32_t addr, std::uint32_t size) override;
  void on_vblank();

  // What the IOP received: every command packet with the extra data it announced.
  struct Received {
    std::uint32_t cid;
    std::vector<std::uint8_t> packet;
    std::vector<std::uint8_t> extra;
  };
  const std::vector<Received>& received() const { return received_; }
  std::vector<Received> received(std::uint32_t cid) const;
  void clear_received() { received_.clear(); }

  // Loads a module by path as the module loader does; returns its id or a
  // LoadResult.
  std::int32_t load_module(const std::string& path);
  bool module_loaded(const std::string& name) const { return modules_.count(name) != 0; }
  bool has_service(std::uint32_t id) const;
  // IOP address of the server record of a service; 0 when it does not run.
  std::uint32_t server_record(std::uint32_t id) const;
  // IOP address of its receive buffer; 0 when it does not run.
  std::uint32_t server_buffer(std::uint32_t id) const;

  // Text that the print service printed (it also goes to standard output).
  const std::string& console() const { return console_; }
  void print(const std::string& text);

  // Reads a "host0:" file (at most max_size bytes) through the host link;
  // without the link there is no such device.
  HostFile host_file(std::string_view path, std::size_t max_size) const;

  IopHeap& heap() { return heap_; }
  ModPlayer& mod_player() { return player_; }
  const IopOptions& options() const { return options_; }
  std::uint32_t ee_recv_addr() const override { return ee_recv_; }
  bool rpc_start_seen() const override { return rpc_start_seen_; }
  bool answers() const override { return options_.answers; }
  std::string describe_command(const std::vector<std::uint8_t>& packet) const override;
  std::uint32_t recv_area() const { return recv_area_; }

  // While not answering, packets still land (and are logged) but the IOP
  // does nothing with them (tests).
  void set_answering(bool answering) { options_.answers = answering; }
  void observe(Observer* observer) { observer_ = observer; }

  // Moves the command receive area and tells the EE (command 0x80000000).
  void move_receive_area(std::uint32_t addr);
  // Sends a packet to the EE as the IOP's command layer does (tests).
  void send_to_ee(std::vector<std::uint8_t> packet, std::uint32_t extra_dest = 0,
                  std::vector<std::uint8_t> extra = {});

 private:
  struct Server {
    std::unique_ptr<IopService> service;
    std::uint32_t record;  // IOP address of the server record
    std::uint32_t buffer;  // its receive buffer
  };
  void boot();
  void add_service(std::unique_ptr<IopService> service);
  const Server* server_with_id(std::uint32_t id) const;  // the first with that id
  Server* server_at(std::uint32_t record);
  // Says on standard error, once per path, that a host0: module could not
  // be loaded and what to do about it.
  void report_host_module(const std::string& path, const char* what);
  // load_module's work: the module's id or a LoadResult.
  std::int32_t find_module(const std::string& path);
  void on_bind(const std::vector<std::uint8_t>& p);
  void on_call(const std::vector<std::uint8_t>& p);
  void on_fetch(const std::vector<std::uint8_t>& p);
  std::vector<std::uint8_t> end_packet(const std::vector<std::uint8_t>& request, std::uint32_t cid);

  FaultReporter& faults_;
  SifPort& sif_;
  ModPlayer& player_;
  IopOptions options_;
  ZeroedMemory<std::uint8_t> memory_;
  std::vector<Received> received_;
  std::vector<Server> servers_;
  std::set<std::string> modules_;
  std::set<std::string> reported_;  // host0: modules reported missing
  std::int32_t next_module_id_ = 1;
  IopHeap heap_;
  std::string console_;
  std::uint32_t recv_area_ = kRecvArea;
  std::uint32_t ee_recv_ = 0;
  bool rpc_start_seen_ = false;
  bool rebooting_ = false;
  Observer* observer_ = nullptr;
};

}  // namespace machine
