// The SIF RPC client and the EE side of IOP-to-EE requests.
#include "sif/sif_rpc.h"

#include <cstring>

#include "kernel/hardware.h"

namespace {

struct Tables {
  RpcPacket packets[RPC_TABLE_SIZE];
  RpcPacket replies[RPC_TABLE_SIZE];
  RpcPacket clients[RPC_TABLE_SIZE];
};

// 16-byte RPC start packet.
struct StartPacket {
  SifCmdHeader header;
};

EE_BSS RpcState state;
EE_BSS Tables tables;
// SIF DMA reads from quadword addresses.
alignas(16) EE_BSS StartPacket start_packet;
EE_BSS bool started;

// The tables are reached through their uncached view, so packets that the
// IOP writes back are seen without cache maintenance.
RpcPacket* slot_at(RpcPacket* table, s32 i) { return ee_uncached(&table[i]); }

// The packet-table slot an end packet names, or null when the address is
// not one of ours.
RpcPacket* own_packet(u32 paddr) {
  for (s32 i = 0; i < state.packet_count; ++i)
    if (ee_addr(slot_at(state.packets, i)) == paddr) return slot_at(state.packets, i);
  return nullptr;
}

// The first server with that id, queues and their servers in list order.
const RpcServer* find_server(u32 server_id) {
  for (const RpcQueue* q = state.queues; q; q = q->next)
    for (const RpcServer* s = q->servers; s; s = s->next)
      if (s->server_id == server_id) return s;
  return nullptr;
}

bool is_registered(const RpcServer* server) {
  for (const RpcQueue* q = state.queues; q; q = q->next)
    for (const RpcServer* s = q->servers; s; s = s->next)
      if (s == server) return true;
  return false;
}

s32 new_sema() {
  SemaParam param{0, 1};
  return CreateSema(&param);
}

// Sends request packet p of a client or fetch record (its packet and
// semaphore words given) and, in wait mode, waits for its end packet. A
// request that the command layer refused gives its slot and semaphore back.
s32 send_request(u32 cid, RpcPacket* p, RpcPacket*& packet, s32& sema, s32 mode, const void* extra = nullptr,
                 u32 extra_dest = 0, u32 extra_size = 0) {
  sema = (mode & RPC_NOWAIT) ? -1 : new_sema();
  if (sif_send_cmd(cid, p, sizeof *p, extra, extra_dest, extra_size) == 0) {
    // Nothing will answer.
    if (sema >= 0) DeleteSema(sema);
    rpc_packet_free(p);
    packet = nullptr;
    return RPC_NOT_SENT;
  }
  if (!(mode & RPC_NOWAIT)) {
    WaitSema(sema);
    DeleteSema(sema);
  }
  return 0;
}

}  // namespace

RpcState* rpc_state() { return &state; }

void rpc_init() {
  if (started) return;
  started = true;
  sif_cmd_init();
  sif_disable_interrupts();
  state.next_serial = 1;
  state.packets = tables.packets;
  state.packet_count = RPC_TABLE_SIZE;
  state.replies = tables.replies;
  state.reply_count = RPC_TABLE_SIZE;
  state.clients = tables.clients;
  state.client_count = RPC_TABLE_SIZE;
  state.queues = nullptr;
  sif_set_cmd_handler(SIF_CMD_RPC_END, rpc_on_end, &state);
  sif_set_cmd_handler(SIF_CMD_RPC_BIND, rpc_on_bind_request, &state);
  sif_set_cmd_handler(SIF_CMD_RPC_CALL, rpc_on_call_request, &state);
  sif_set_cmd_handler(SIF_CMD_RPC_FETCH, rpc_on_fetch_request, &state);
  ee_enable_interrupts();

  if (SifGetReg(SIF_SYSREG_RPC_STARTED) != 0) return;  // the IOP knows this EE already
  start_packet.header.opt = 1;
  sif_send_cmd(SIF_CMD_INIT, &start_packet, sizeof start_packet, nullptr, 0, 0);
  while (sif_get_soft_reg(0) == 0) ee_spin_hint();
  SifSetReg(SIF_SYSREG_RPC_STARTED, 1);
}

void rpc_exit() {
  sif_cmd_exit();
  started = false;
}

RpcPacket* rpc_packet_alloc() {
  sif_disable_interrupts();
  RpcPacket* found = nullptr;
  for (s32 i = 0; i < state.packet_count; ++i) {
    RpcPacket* p = slot_at(state.packets, i);
    if (p->slot & RPC_SLOT_BUSY) continue;
    p->slot = static_cast<u32>(i) << 16 | RPC_SLOT_BY_SLOT | RPC_SLOT_BUSY;
    p->paddr = ee_addr(p);
    p->serial = state.next_serial++;
    found = p;
    break;
  }
  ee_enable_interrupts();
  return found;
}

void rpc_packet_free(RpcPacket* packet) {
  packet->slot &= ~RPC_SLOT_BUSY;
  packet->serial = 0;
}

s32 rpc_bind(RpcClient* client, u32 server_id, s32 mode) {
  RpcPacket* p = rpc_packet_alloc();
  if (!p) return RPC_NO_PACKET;
  client->packet = p;
  client->serial = p->serial;
  client->server = 0;
  p->bind.server_id = server_id;
  p->client = ee_addr(client);
  return send_request(SIF_CMD_RPC_BIND, p, client->packet, client->sema, mode);
}

s32 rpc_bind_retry(RpcClient* client, u32 server_id, s32 mode) {
  for (s32 attempt = 0; attempt < RPC_BIND_ATTEMPTS; ++attempt) {
    const s32 r = rpc_bind(client, server_id, mode);
    if (r < 0) return r;
    // Without waiting the attempt's answer is still on its way, and only it
    // tells whether the server was found.
    while (rpc_check_busy(client)) ee_spin_hint();
    if (client->server != 0) return 0;
  }
  return RPC_NOT_FOUND;
}

s32 rpc_call(RpcClient* client, u32 proc, s32 mode, void* send, s32 send_size, void* recv, s32 recv_size,
             RpcEndFunction end_function, void* end_arg) {
  // A client that no bind has connected has no server to send to.
  if (client->server == 0) return RPC_NOT_FOUND;
  RpcPacket* p = rpc_packet_alloc();
  if (!p) return RPC_NO_PACKET;
  client->packet = p;
  client->serial = p->serial;
  client->end_function = end_function;
  client->end_arg = end_arg;
  p->call.proc = proc;
  p->call.server = client->server;
  p->call.send_size = static_cast<u32>(send_size);
  p->call.recv_addr = recv ? ee_addr(recv) : 0;
  p->call.recv_size = static_cast<u32>(recv_size);
  p->client = ee_addr(client);
  if (!(mode & RPC_NO_CACHE_OPS)) {
    if (send_size > 0) sif_writeback_range(send, static_cast<u32>(send_size));
    if (recv_size > 0) sif_writeback_range(recv, static_cast<u32>(recv_size));
  }
  const u32 extra_size = send_size > 0 ? static_cast<u32>(send_size) : 0;
  const void* extra = extra_size ? send : nullptr;
  const u32 extra_dest = extra_size ? client->buffer : 0;
  // A waiting caller, or an end function to run, needs the end packet.
  p->call.reply_mode = !(mode & RPC_NOWAIT) || end_function ? 1 : 0;
  return send_request(SIF_CMD_RPC_CALL, p, client->packet, client->sema, mode, extra, extra_dest, extra_size);
}

s32 rpc_fetch_data(RpcFetchRecord* record, u32 src, void* dest, s32 size, s32 mode) {
  RpcPacket* p = rpc_packet_alloc();
  if (!p) return RPC_NO_PACKET;
  record->packet = p;
  record->serial = p->serial;
  p->fetch.src = src;
  p->fetch.dest = ee_addr(dest);
  p->fetch.size = static_cast<u32>(size);
  p->client = ee_addr(record);
  return send_request(SIF_CMD_RPC_FETCH, p, record->packet, record->sema, mode);
}

s32 rpc_check_busy(const RpcClient* client) {
  const RpcPacket* p = client->packet;
  if (!p || client->serial != p->serial) return 0;
  return p->slot & RPC_SLOT_BUSY;
}

void rpc_on_end(const void* packet, void*) {
  const auto* end = static_cast<const RpcPacket*>(packet);
  // Only an end that names one of our outstanding packets, for the client
  // that sent it and the command it carried, is taken: anything else would have us write through an
  // address that no request of ours gave out.
  RpcPacket* own = own_packet(end->paddr);
  if (!own || !(own->slot & RPC_SLOT_BUSY) || own->client != end->client || own->header.cid != end->end.cid) return;
  auto* client = static_cast<RpcClient*>(ee_ptr(end->client));
  if (client->packet != own) return;
  if (end->end.cid == SIF_CMD_RPC_CALL && client->end_function) client->end_function(client->end_arg);
  if (end->end.cid == SIF_CMD_RPC_BIND) {
    client->server = end->end.server;
    client->buffer = end->end.buffer;
    client->cbuffer = end->end.cbuffer;
  }
  iSignalSema(client->sema);
  rpc_packet_free(own);
  client->packet = nullptr;
}

RpcPacket* rpc_reply_packet_next() {
  const s32 i = state.reply_cursor % state.reply_count;
  state.reply_cursor = i + 1;
  return slot_at(state.replies, i);
}

RpcPacket* rpc_reply_packet_for(s32 index) {
  if (index >= 0 && index < state.client_count) return slot_at(state.clients, index);
  return rpc_packet_alloc();
}

void rpc_on_bind_request(const void* packet, void*) {
  const auto* req = static_cast<const RpcPacket*>(packet);
  RpcPacket* reply = rpc_reply_packet_next();
  reply->paddr = req->paddr;
  reply->client = req->client;
  reply->end.cid = SIF_CMD_RPC_BIND;
  const RpcServer* s = find_server(req->bind.server_id);
  reply->end.server = s ? ee_addr(s) : 0;
  reply->end.buffer = s && s->buffer ? ee_addr(s->buffer) : 0;
  reply->end.cbuffer = s && s->cbuffer ? ee_addr(s->cbuffer) : 0;
  sif_send_cmd_isr(SIF_CMD_RPC_END, reply, sizeof *reply, nullptr, 0, 0);
}

void rpc_on_call_request(const void* packet, void*) {
  const auto* req = static_cast<const RpcPacket*>(packet);
  // The server address comes from the IOP: only a server registered here
  // is taken.
  auto* server = static_cast<RpcServer*>(ee_ptr(req->call.server));
  if (req->call.server == 0 || !is_registered(server)) return;
  RpcQueue* q = server->queue;
  // A server already waiting keeps its place: appended again, its record
  // would link to itself, or cut off the servers queued behind it. The
  // record holds one request, and the server's buffer already holds this
  // request's data, so this request is the one it serves.
  bool waiting = false;
  for (const RpcServer* s = q->first_pending; s && !waiting; s = s->next_pending) waiting = s == server;
  if (!waiting) {
    server->next_pending = nullptr;
    if (q->last_pending)
      q->last_pending->next_pending = server;
    else
      q->first_pending = server;
    q->last_pending = server;
  }
  server->paddr = req->paddr;
  server->proc = req->call.proc;
  server->size = static_cast<s32>(req->call.send_size);
  server->client = req->client;
  server->recv_addr = req->call.recv_addr;
  server->recv_size = static_cast<s32>(req->call.recv_size);
  server->reply_mode = req->call.reply_mode;
  server->slot = req->slot;
  if (q->sleeping) iWakeupThread(q->thread_id);
}

void rpc_on_fetch_request(const void* packet, void*) {
  const auto* req = static_cast<const RpcPacket*>(packet);
  RpcPacket* reply = rpc_reply_packet_next();
  reply->paddr = req->paddr;
  reply->client = req->client;
  reply->end.cid = SIF_CMD_RPC_FETCH;
  sif_send_cmd_isr(SIF_CMD_RPC_END, reply, sizeof *reply, ee_ptr(req->fetch.src), req->fetch.dest,
                   req->fetch.size);
}

// --- EE-side servers ---------------------------------------------------------

void rpc_set_queue(RpcQueue* queue, s32 thread_id) {
  sif_disable_interrupts();
  queue->thread_id = thread_id;
  queue->sleeping = 0;
  queue->servers = nullptr;
  queue->first_pending = queue->last_pending = nullptr;
  queue->next = nullptr;
  RpcQueue** link = &state.queues;
  while (*link) link = &(*link)->next;
  *link = queue;
  ee_enable_interrupts();
}

s32 rpc_remove_queue(RpcQueue* queue) {
  sif_disable_interrupts();
  s32 found = 0;
  for (RpcQueue** link = &state.queues; *link; link = &(*link)->next) {
    if (*link == queue) {
      *link = queue->next;
      found = 1;
      break;
    }
  }
  ee_enable_interrupts();
  return found;
}

void rpc_register_server(RpcServer* server, u32 server_id, RpcServerFunction function, void* buffer,
                         RpcServerFunction cfunction, void* cbuffer, RpcQueue* queue) {
  sif_disable_interrupts();
  std::memset(server, 0, sizeof *server);
  server->server_id = server_id;
  server->function = function;
  server->buffer = buffer;
  server->cfunction = cfunction;
  server->cbuffer = cbuffer;
  server->queue = queue;
  RpcServer** link = &queue->servers;
  while (*link) link = &(*link)->next;
  *link = server;
  ee_enable_interrupts();
}

void rpc_remove_server(RpcServer* server, RpcQueue* queue) {
  sif_disable_interrupts();
  for (RpcServer** link = &queue->servers; *link; link = &(*link)->next) {
    if (*link == server) {
      *link = server->next;
      break;
    }
  }
  ee_enable_interrupts();
}

RpcServer* rpc_next_request(RpcQueue* queue) {
  sif_disable_interrupts();
  RpcServer* s = queue->first_pending;
  if (s) {
    queue->first_pending = s->next_pending;
    if (!queue->first_pending) queue->last_pending = nullptr;
    queue->sleeping = 0;
  } else {
    queue->sleeping = 1;
  }
  ee_enable_interrupts();
  return s;
}

void rpc_server_loop(RpcQueue* queue) {
  for (;;) {
    RpcServer* s = rpc_next_request(queue);
    if (s)
      rpc_exec_request(s);
    else
      SleepThread();
  }
}

void rpc_exec_request(RpcServer* server) {
  void* reply_data = server->function(server->proc, server->buffer, server->size);
  if (server->size > 0) sif_writeback_range(server->buffer, static_cast<u32>(server->size));
  const u32 recv_size = server->recv_size > 0 ? static_cast<u32>(server->recv_size) : 0;
  if (recv_size && reply_data) sif_writeback_range(reply_data, recv_size);
  RpcPacket* reply = (server->slot & RPC_SLOT_BY_SLOT) ? rpc_reply_packet_for(static_cast<s32>(server->slot >> 16))
                                                       : rpc_reply_packet_next();
  if (!reply) return;  // no slot to answer with
  reply->serial = 0;
  reply->paddr = server->paddr;
  reply->client = server->client;
  reply->end.cid = SIF_CMD_RPC_CALL;
  const bool with_data = recv_size && reply_data;
  if (server->reply_mode == 1) {
    // The requester waits for this end: keep offering it until the DMA
    // queue takes it.
    while (sif_send_cmd(SIF_CMD_RPC_END, reply, sizeof *reply, with_data ? reply_data : nullptr,
                        with_data ? server->recv_addr : 0, with_data ? recv_size : 0) == 0)
      ee_spin_hint();
    return;
  }
  // Reply mode 0: the data, then the packet written back with a cleared slot
  // word, which frees the requester's slot.
  reply->slot = 0;
  SifDmaTransfer transfers[2];
  s32 count = 0;
  if (with_data) transfers[count++] = {ee_addr(reply_data), server->recv_addr, recv_size, 0};
  transfers[count++] = {ee_addr(reply), server->paddr, sizeof *reply, 0};
  sif_writeback_range(reply, sizeof *reply);
  while (SifSetDma(transfers, count) == 0) ee_spin_hint();
}
