// Kernel ports (messages served by port jobs), laters (deferred calls),
// mailboxes and mailbox sets (message queues with synchronous send) and
// mboxes (rings of slot indices with blocking get and put).
#pragma once

#include "common/tsim/src/tsim.h"
#include "common/tsim/src/tsim_gate.h"

struct tsim_port;
struct tsim_port_msg;

// Called as function(port, payload) for every message; a direct port's
// result is what the send returns.
typedef void* (*tsim_port_fn)(tsim_port* port, void* payload);

constexpr uint32_t TSIM_PORT_NO_LIMIT = 0xffffffffu;

struct tsim_port {
  tsim_clocking clock;
  tsim* sim;
  tsim_port_fn function;
  uint32_t job_limit;   // port jobs serving at once; all ones for no limit
  uint32_t running;     // port jobs serving now
  int32_t priority;     // given to the port's jobs
  tsim_port_msg* pending_head;
  tsim_port_msg* pending_tail;
  jobq jobs;            // "port job queue"
  tsim_pool messages;   // header + payload records
  char* job_name;
  void* direct;         // direct-call payload, or none
};

// Header of a port message; the payload follows it.
struct tsim_port_msg {
  uint64_t time;
  tsim_counter* done;
  tsim_port* port;
  tsim_port_msg* next;
};

void port_init_full(tsim_port* port, tsim* sim, const char* job_name, tsim_port_fn function, size_t payload_size,
                    uint32_t job_limit);
void port_init(tsim_port* port, tsim* sim, tsim_port_fn function, size_t payload_size);
void port_init_limit(tsim_port* port, tsim* sim, tsim_port_fn function, size_t payload_size, uint32_t job_limit);
void port_init_named(tsim_port* port, tsim* sim, const char* job_name, tsim_port_fn function,
                     size_t payload_size);
tsim_port* port_new(tsim* sim, tsim_port_fn function, size_t payload_size);
tsim_port* port_new_limit(tsim* sim, tsim_port_fn function, size_t payload_size, uint32_t job_limit);
void* port_send_msg(tsim_port* port, tsim_counter* done);
void* port_send_at(tsim_port* port, tsim_counter* done, uint64_t time);
void* port_send_value(tsim_port* port, tsim_counter* done, uintptr_t word);
void* port_send_value_at(tsim_port* port, tsim_counter* done, uintptr_t word, uint64_t time);
void port_make_direct(tsim_port* port);
void port_cleanup(tsim_port* port);
void port_delete(tsim_port* port);

// A port whose messages are deferred calls.
typedef void (*tsim_later_fn)(void* argument);
struct tsim_later_call {
  tsim_later_fn function;
  void* argument;
  uint64_t delay;
  int32_t revoked;
};
// A later is a port: every port operation applies to it.
struct tsim_later : tsim_port {};

void later_init(tsim_later* later, tsim* sim, const char* job_name);
tsim_later* later_new(tsim* sim, const char* job_name);
tsim_later_call* later_call(tsim_later* later, tsim_later_fn function, void* argument, uint64_t delay);
void later_cancel(tsim_later_call* handle);
void later_cleanup(tsim_later* later);
void later_delete(tsim_later* later);

struct tsim_mailbox_msg {
  uint64_t value;
  tsim_counter* done;
  tsim_mailbox_msg* next;
};

struct tsim_mailbox {
  tsim* sim;
  char* name;
  jobq receivers;  // "MBox Receives"
  tsim_mailbox_msg* head;
  tsim_mailbox_msg* tail;
  tsim_waitable header;
};

void mailbox_init(tsim_mailbox* mailbox, tsim* sim, const char* name);
tsim_mailbox* mailbox_new(tsim* sim, const char* name);
int mailbox_send(tsim_mailbox* mailbox, uint64_t value);
int mailbox_sync_send(tsim_mailbox* mailbox, uint64_t value);
int mailbox_timed_send(tsim_mailbox* mailbox, uint64_t value, uint64_t ticks, int32_t priority);
int64_t mailbox_receive(tsim_mailbox* mailbox, uint64_t* destination);
int64_t mailbox_timed_receive(tsim_mailbox* mailbox, uint64_t* destination, uint64_t ticks, int32_t priority);
void mailbox_cleanup(tsim_mailbox* mailbox);
void mailbox_delete(tsim_mailbox* mailbox);

struct tsim_mailboxset {
  tsim* sim;
  char* name;
  tsim_waitset set;  // "ws for receivers on mbset %s"
};

int mailboxset_init(tsim_mailboxset* set, tsim* sim, const char* name);
tsim_mailboxset* mailboxset_new(tsim* sim, const char* name);
void mailboxset_add(tsim_mailboxset* set, tsim_mailbox* mailbox, uint64_t argument);
int64_t mailboxset_receive(tsim_mailboxset* set, uint64_t* destination);
int64_t mailboxset_timed_receive(tsim_mailboxset* set, uint64_t* destination, uint64_t ticks, int32_t priority);
void mailboxset_cleanup(tsim_mailboxset* set);
void mailboxset_delete(tsim_mailboxset* set);

// A ring of slot indices; the slots are the caller's array.
struct tsim_mbox {
  tsim* sim;
  char* name;
  int32_t count;     // filled slots
  int32_t capacity;
  int32_t get_index;
  int32_t put_index;
  jobq putq;         // jobs waiting for a free slot
  jobq getq;         // jobs waiting for a filled slot
};

int mbox_init(tsim_mbox* mbox, tsim* sim, const char* name, int32_t capacity);
tsim_mbox* mbox_new(tsim* sim, const char* name, int32_t capacity);
int32_t mbox_try_get(tsim_mbox* mbox);
int32_t mbox_try_put(tsim_mbox* mbox);
int32_t mbox_get(tsim_mbox* mbox);
int32_t mbox_put(tsim_mbox* mbox);
void mbox_cleanup(tsim_mbox* mbox);
void mbox_delete(tsim_mbox* mbox);
