// The SIF RPC client: binds services on the IOP by server id and calls
// their numbered procedures, over 64-byte packets of the command layer. It
// also answers the IOP when IOP code binds to, calls or fetches from
// servers registered on the EE.
#pragma once
#include "sif/sif_cmd.h"

// 64-byte RPC packet (little-endian). Words 16-28 are common; words 32-60
// depend on the command.
struct alignas(64) RpcPacket {
  SifCmdHeader header;
  u32 slot;    // bit 0 busy, bit 2 reply by slot, bits 16-31 slot index
  u32 paddr;   // the requester's packet as the requester addresses it
  u32 serial;  // serial of the request
  u32 client;  // the requester's RpcClient (or RpcFetchRecord); echoed by the end
  union {
    struct {
      u32 server_id;
    } bind;
    struct {
      u32 proc;        // procedure number
      u32 send_size;   // bytes
      u32 recv_addr;   // on the requester's side
      u32 recv_size;   // bytes
      u32 reply_mode;  // 1: report completion with an end command
      u32 server;      // server record address, as learnt at bind
    } call;
    struct {
      u32 cid;      // the command this end answers
      u32 server;   // bind: server record on the serving side; 0 = none
      u32 buffer;   // bind: the server's receive buffer
      u32 cbuffer;  // bind: the server's second buffer
    } end;
    struct {
      u32 src;   // on the side that serves the fetch
      u32 dest;  // on the requester's side
      u32 size;  // bytes
    } fetch;
    u32 words[8];
  };
};
static_assert(sizeof(RpcPacket) == 64);

constexpr u32 RPC_SLOT_BUSY = 1;
constexpr u32 RPC_SLOT_BY_SLOT = 4;
constexpr s32 RPC_TABLE_SIZE = 32;

// Mode bits of rpc_bind, rpc_call and rpc_fetch_data.
constexpr s32 RPC_NOWAIT = 1;
constexpr s32 RPC_NO_CACHE_OPS = 2;  // rpc_call: leave the buffers' cache lines alone

// Results. rpc_bind_retry gives up on a server that has not appeared after
// RPC_BIND_ATTEMPTS complete exchanges and returns RPC_NOT_FOUND; in no-wait
// mode too it returns only once an answer has told.
constexpr s32 RPC_NO_PACKET = -1;
constexpr s32 RPC_NOT_SENT = -2;
constexpr s32 RPC_NOT_FOUND = -3;
constexpr s32 RPC_BIND_ATTEMPTS = 1000;

typedef void (*RpcEndFunction)(void* arg);

// One per bound IOP service, owned by the service's client code.
struct RpcClient {
  RpcPacket* packet;  // of the outstanding request; null when none
  u32 serial;
  s32 sema;           // semaphore of a waiting caller; -1 in no-wait mode
  u32 buffer;         // IOP address of the server's receive buffer
  u32 cbuffer;        // IOP address of the server's second buffer
  RpcEndFunction end_function;  // run when a no-wait call completes
  void* end_arg;
  u32 server;         // IOP address of the server record; 0 while not bound
};

// A fetch request; the end handler treats it as the head of an RpcClient.
struct RpcFetchRecord {
  RpcPacket* packet;
  u32 serial;
  s32 sema;
};

struct RpcQueue;

// A server on the EE that IOP code can bind and call.
typedef void* (*RpcServerFunction)(u32 proc, void* buffer, s32 size);

struct RpcServer {
  u32 server_id;
  RpcServerFunction function;  // returns the address of the reply data
  void* buffer;                // receives the request data
  s32 size;                    // data size of the current request
  RpcServerFunction cfunction; // stored only
  void* cbuffer;
  // The current request.
  u32 client;
  u32 paddr;
  u32 proc;
  u32 recv_addr;
  s32 recv_size;
  u32 reply_mode;
  u32 slot;
  RpcServer* next;       // in the queue's server list
  RpcServer* next_pending;
  RpcQueue* queue;
};

struct RpcQueue {
  s32 thread_id;
  s32 sleeping;  // 1 while the thread waits for work
  RpcServer* servers;
  RpcServer* first_pending;
  RpcServer* last_pending;
  RpcQueue* next;
};

struct RpcState {
  u32 next_serial;
  RpcPacket* packets;
  s32 packet_count;
  RpcPacket* replies;
  s32 reply_count;
  RpcPacket* clients;
  s32 client_count;
  s32 reply_cursor;
  RpcQueue* queues;
};

void rpc_init();
void rpc_exit();

s32 rpc_bind(RpcClient* client, u32 server_id, s32 mode);
s32 rpc_bind_retry(RpcClient* client, u32 server_id, s32 mode);
s32 rpc_call(RpcClient* client, u32 proc, s32 mode, void* send, s32 send_size, void* recv, s32 recv_size,
             RpcEndFunction end_function, void* end_arg);
s32 rpc_fetch_data(RpcFetchRecord* record, u32 src, void* dest, s32 size, s32 mode);
s32 rpc_check_busy(const RpcClient* client);

// Internal operations, reachable for tests.
RpcPacket* rpc_packet_alloc();
void rpc_packet_free(RpcPacket* packet);
RpcPacket* rpc_reply_packet_next();
RpcPacket* rpc_reply_packet_for(s32 index);
void rpc_on_end(const void* packet, void* state);
void rpc_on_bind_request(const void* packet, void* state);
void rpc_on_call_request(const void* packet, void* state);
void rpc_on_fetch_request(const void* packet, void* state);
RpcState* rpc_state();

// EE-side servers (the demo registers none).
void rpc_set_queue(RpcQueue* queue, s32 thread_id);
s32 rpc_remove_queue(RpcQueue* queue);
void rpc_register_server(RpcServer* server, u32 server_id, RpcServerFunction function, void* buffer,
                         RpcServerFunction cfunction, void* cbuffer, RpcQueue* queue);
void rpc_remove_server(RpcServer* server, RpcQueue* queue);
RpcServer* rpc_next_request(RpcQueue* queue);
[[noreturn]] void rpc_server_loop(RpcQueue* queue);
void rpc_exec_request(RpcServer* server);
