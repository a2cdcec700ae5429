// The IOP as the SIF sees it: its memory, which SIF DMA fills, the command
// packets that land there, and what it knows of the start-up handshake
// (for the machine's messages about a program that waits).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

class IopPort {
 public:
  virtual ~IopPort() = default;
  // IOP memory [addr, addr + size); stops the machine when it leaves the
  // IOP's memory. who names the transfer in that message.
  virtual std::uint8_t* memory(std::uint32_t addr, std::uint32_t size, const char* who) = 0;
  // A command packet of size bytes has landed at addr (SIF DMA, attribute 0x44).
  virtual void command_arrived(std::uint32_t addr, std::uint32_t size) = 0;

  // Where the EE's command layer receives; 0 until it has said.
  virtual std::uint32_t ee_recv_addr() const = 0;
  // The EE's RPC layer's start packet has reached the IOP since its boot.
  virtual bool rpc_start_seen() const = 0;
  // False while the IOP takes packets but does nothing with them.
  virtual bool answers() const = 0;
  // A command packet (its first bytes) in words: "an RPC call of procedure
  // 1 to the IOP heap", ...
  virtual std::string describe_command(const std::vector<std::uint8_t>& packet) const = 0;
};

}  // namespace machine
