// What the board lets an observer see of a run: vertical blanks, kernel
// calls, DMA transfers, the GS's work per transfer, SIF commands, RPC
// exchanges and the IOP's services. Both forms of the program reach the
// same board, so both give the same events. The observer reads the time of
// each event from the board's clock when it is told; an observer set on no
// board costs the chips one test of a null pointer per event.
//
// Everything is called on the EE thread, in the order it happens, except
// gs_work, which the board hands over at the next vertical blank (the GS
// draws behind on its own core) or when the run ends.
#pragma once
#include <cstdint>
#include <string_view>

namespace machine {

// DMA channels by their number on the console's DMA controller.
enum DmaChannel : int { kDmaGif = 2, kDmaSif0 = 5, kDmaSif1 = 6 };

enum class RpcKind { bind, call, end };

struct RpcEvent {
  RpcKind kind;
  std::uint32_t server;    // the server id (bind) or the service a call reaches
  std::uint32_t proc = 0;  // the procedure number of a call
  std::uint32_t send = 0;  // request bytes
  std::uint32_t recv = 0;  // reply bytes
  std::string_view service;  // its name, "" when no server answers
};

class Observer {
 public:
  virtual ~Observer() = default;
  // Vertical blank number `count` (1 is the first after power-on).
  virtual void vblank(std::uint64_t count) { (void)count; }
  // A kernel service by its kernel name, from the program or a handler.
  virtual void kernel_call(std::string_view name, bool in_handler) { (void)name, (void)in_handler; }
  // A transfer of `bytes` starts at `addr` (channel 2: its serial number,
  // counted from 1, and whether it follows a chain); then it ends.
  virtual void dma_start(int channel, std::uint64_t serial, std::uint32_t addr, std::uint64_t bytes, bool chain) {
    (void)channel, (void)serial, (void)addr, (void)bytes, (void)chain;
  }
  virtual void dma_end(int channel, std::uint64_t serial, std::uint64_t bytes) {
    (void)channel, (void)serial, (void)bytes;
  }
  // What the GS drew from channel 2's transfer `serial`.
  virtual void gs_work(std::uint64_t serial, std::uint64_t primitives, std::uint64_t pixels) {
    (void)serial, (void)primitives, (void)pixels;
  }
  // A SIF command packet landing in IOP memory (to_iop) or sent to the EE.
  virtual void sif_command(bool to_iop, std::uint32_t cid, std::uint32_t size, std::uint32_t extra) {
    (void)to_iop, (void)cid, (void)size, (void)extra;
  }
  // The IOP's RPC layer: a bind, a call reaching its service, the end
  // packet that answers either.
  virtual void rpc(const RpcEvent& event) { (void)event; }
  // An IOP service's own work: a module load, the MOD player's sound for a field.
  virtual void iop_service(std::string_view service, std::string_view what) { (void)service, (void)what; }
};

}  // namespace machine

namespace machine {

// Two observers of one board, told everything in turn.
class ObserverPair final : public Observer {
 public:
  ObserverPair(Observer& a, Observer& b) : a_(a), b_(b) {}
  void vblank(std::uint64_t count) override { a_.vblank(count), b_.vblank(count); }
  void kernel_call(std::string_view name, bool in_handler) override {
    a_.kernel_call(name, in_handler), b_.kernel_call(name, in_handler);
  }
  void dma_start(int channel, std::uint64_t serial, std::uint32_t addr, std::uint64_t bytes, bool chain) override {
    a_.dma_start(channel, serial, addr, bytes, chain), b_.dma_start(channel, serial, addr, bytes, chain);
  }
  void dma_end(int channel, std::uint64_t serial, std::uint64_t bytes) override {
    a_.dma_end(channel, serial, bytes), b_.dma_end(channel, serial, bytes);
  }
  void gs_work(std::uint64_t serial, std::uint64_t primitives, std::uint64_t pixels) override {
    a_.gs_work(serial, primitives, pixels), b_.gs_work(serial, primitives, pixels);
  }
  void sif_command(bool to_iop, std::uint32_t cid, std::uint32_t size, std::uint32_t extra) override {
    a_.sif_command(to_iop, cid, size, extra), b_.sif_command(to_iop, cid, size, extra);
  }
  void rpc(const RpcEvent& event) override { a_.rpc(event), b_.rpc(event); }
  void iop_service(std::string_view service, std::string_view what) override {
    a_.iop_service(service, what), b_.iop_service(service, what);
  }

 private:
  Observer &a_, &b_;
};

}  // namespace machine
