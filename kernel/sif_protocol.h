// What the EE and the IOP agree on across the SIF, written once for both
// ends: the command ids of the packets they exchange, the flags of SIF
// register 4, and the ids of the IOP services the program binds.
#pragma once
#include "kernel/types.h"

// Command ids (word 2 of every packet's header). Bit 31 set: a system
// command.
constexpr u32 SIF_CMD_SYSTEM = 0x80000000u;
constexpr u32 SIF_CMD_CHANGE_ADDR = 0x80000000u;  // word 4: a receive address
constexpr u32 SIF_CMD_SET_SREG = 0x80000001u;     // word 4: index, word 5: value
constexpr u32 SIF_CMD_INIT = 0x80000002u;         // start of the command (word 3 = 0) or RPC layer
constexpr u32 SIF_CMD_RESET = 0x80000003u;        // IOP reset
constexpr u32 SIF_CMD_RPC_END = 0x80000008u;
constexpr u32 SIF_CMD_RPC_BIND = 0x80000009u;
constexpr u32 SIF_CMD_RPC_CALL = 0x8000000Au;
constexpr u32 SIF_CMD_RPC_FETCH = 0x8000000Cu;

// SIF registers (SifGetReg / SifSetReg) and the flags of the status one.
constexpr u32 SIF_REG_IOP_RECV_ADDR = 2;  // IOP command receive address
constexpr u32 SIF_REG_STATUS = 4;         // flags; writing a flag clears it
constexpr u32 SIF_STAT_SIF_UP = 0x10000;
constexpr u32 SIF_STAT_CMD_READY = 0x20000;
constexpr u32 SIF_STAT_BOOT_DONE = 0x40000;
// Registers with bit 31 set are the EE's system registers.
constexpr u32 SIF_SYSREG_IOP_RECV_ADDR = 0x80000000u;  // as the EE last learnt it
constexpr u32 SIF_SYSREG_CMD_STATE = 0x80000001u;      // address of SifCmdState
constexpr u32 SIF_SYSREG_RPC_STARTED = 0x80000002u;

// The IOP services the program binds, by server id.
constexpr u32 IOP_HEAP_SERVER = 0x80000003u;
constexpr u32 IOP_LOADER_SERVER = 0x80000006u;
constexpr u32 MOD_PLAYER_SERVER = 0x0BADCA11u;  // the module amigamod
constexpr u32 HOST_PRINT_SERVER = 0x014D704Eu;  // the host link
