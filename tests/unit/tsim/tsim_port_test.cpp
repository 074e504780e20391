// Ports, laters, mailboxes, mailbox sets and mboxes.
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/tsim/tsim_test_util.h"

namespace {

// The port functions log "value/job-id@tick" and hold their job for the
// ticks given in the second payload word.
struct Work {
  uintptr_t value;
  uint64_t hold;
};

std::vector<std::string>* g_served = nullptr;

void* serve(tsim_port* port, void* payload) {
  auto* w = static_cast<Work*>(payload);
  g_served->push_back(std::to_string(w->value) + "/" + std::to_string(current_job_id()) + "@" +
                      std::to_string(port->sim->now));
  if (w->hold) current_delay_ticks(w->hold);
  return nullptr;
}

struct PortCase {
  const char* title;
  uint32_t limit;
  std::vector<std::string> expected;  // value/job@tick; jobs after the sender (id 0) are 1, 2, ...
};

TEST(TsimPort, OneJobPerMessageUpToTheLimit) {
  const PortCase cases[] = {
      {"a limit of 1: one job serves them in order", 1, {"1/1@0", "2/1@5", "3/1@10"}},
      {"no limit: three jobs, ready in order of sending", TSIM_PORT_NO_LIMIT, {"1/1@0", "2/2@0", "3/3@0"}},
      {"a limit of 2", 2, {"1/1@0", "2/2@0", "3/1@5"}},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<std::string> served;
    g_served = &served;
    Kernel k;
    tsim_port* port = port_new_limit(k.sim, serve, sizeof(Work), c.limit);
    k.spawn("sender", [&] {
      for (uintptr_t v = 1; v <= 3; ++v) *static_cast<Work*>(port_send_msg(port, nullptr)) = {v, 5};
    });
    k.run();
    EXPECT_EQ(served, c.expected);
    EXPECT_EQ(port->running, 0u);
    port_delete(port);
  }
}

TEST(TsimPort, SendAtAFutureOrPastTime) {
  MessageCapture messages;
  std::vector<std::string> served;
  g_served = &served;
  Kernel k;
  tsim_port* port = port_new(k.sim, serve, sizeof(Work));
  k.spawn("sender", [&] {
    current_delay_ticks(50);
    *static_cast<Work*>(port_send_at(port, nullptr, 150)) = {1, 0};
    *static_cast<Work*>(port_send_at(port, nullptr, 20)) = {2, 0};
  });
  k.run();
  EXPECT_EQ(served, (std::vector<std::string>{"2/2@50", "1/1@150"}));
  EXPECT_TRUE(messages.contains("port_send_at: sending to the past"));
  port_delete(port);
}

TEST(TsimPort, TheDoneCounterHoldsUntilTheFunctionReturned) {
  std::vector<std::string> served;
  g_served = &served;
  Kernel k;
  tsim_port* port = port_new(k.sim, serve, sizeof(Work));
  k.spawn("sender", [&] {
    tsim_counter done;
    counter_init(&done, k.sim, "done");
    *static_cast<Work*>(port_send_msg(port, &done)) = {1, 30};
    *static_cast<Work*>(port_send_msg(port, &done)) = {2, 10};
    EXPECT_EQ(counter_value(&done), 2);
    counter_wait(&done);
    k.mark("sender");
    counter_cleanup(&done);
  });
  k.run();
  EXPECT_EQ(k.trace(), "sender@30");
  port_delete(port);
}

TEST(TsimPort, IdlePortJobsServeAnyPortAtThatPortsPriority) {
  std::vector<std::string> served;
  g_served = &served;
  Kernel k;
  tsim_port* p1 = port_new(k.sim, serve, sizeof(Work));
  tsim_port* p2 = nullptr;
  int32_t priority_seen = 0;
  k.spawn("sender", [&] {
    *static_cast<Work*>(port_send_msg(p1, nullptr)) = {1, 0};
    current_delay_ticks(10);
    job_set_priority(tsim_current_job(), 7);
    p2 = port_new(k.sim, serve, sizeof(Work));
    EXPECT_EQ(p2->priority, 7);
    EXPECT_EQ(jobq_length(&k.sim->port_pool), 1);
    *static_cast<Work*>(port_send_msg(p2, nullptr)) = {2, 0};
    EXPECT_EQ(jobq_length(&k.sim->port_pool), 0);
    priority_seen = k.sim->buckets ? tsim_first_bucket(k.sim)->q.head->job->base_priority : 0;
  });
  k.run();
  EXPECT_EQ(served, (std::vector<std::string>{"1/1@0", "2/1@10"}));  // the same job, reused
  EXPECT_EQ(priority_seen, 7);
  port_delete(p1);
  port_delete(p2);
}

void* serve_value(tsim_port* port, void* payload) {
  uintptr_t value = 0;
  std::memcpy(&value, payload, sizeof value);
  g_served->push_back(std::to_string(value) + "/" + std::to_string(current_job_id()) + "@" +
                      std::to_string(port->sim->now));
  return nullptr;
}

// A value sent at a tick hands its message to the job idle at the pool's
// head, which then serves it in its turn among the jobs due at that tick:
// behind a peer of its priority, ahead of it at a higher one, and in a
// bucket of its own when none is pending for the tick (the sender came to
// it by a delay that switched nothing). The sender's counter holds until the
// message is served.
TEST(TsimPort, ValueSendsHandTheIdleJobItsMessageInTurn) {
  struct Case {
    const char* title;
    bool peer;             // a job due at the tick of the second send
    bool higher_priority;  // the second send goes to a port of priority 7
    uint64_t alone;        // ticks the sender then delays with nothing due
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"behind a peer of its priority", true, false, 0, {"1/2@0", "peer@10", "2/2@10", "sender@10"}},
      {"ahead of a peer at a higher priority", true, true, 0, {"1/2@0", "2/2@10", "sender@10", "peer@10"}},
      {"alone at its tick", false, false, 5, {"1/1@0", "2/1@15", "sender@15"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<std::string> served;
    g_served = &served;
    Kernel k;
    tsim_port* low = port_new(k.sim, serve_value, sizeof(uintptr_t));
    tsim_port* high = nullptr;
    int32_t held = 0;
    k.spawn("sender", [&] {
      tsim_counter done;
      counter_init(&done, k.sim, "done");
      port_send_value(low, &done, 1);
      current_delay_ticks(10);
      if (c.alone) current_delay_ticks(c.alone);
      tsim_port* to = low;
      if (c.higher_priority) {
        job_set_priority(tsim_current_job(), 7);
        to = high = port_new(k.sim, serve_value, sizeof(uintptr_t));
      }
      port_send_value(to, &done, 2);
      held = counter_value(&done);
      counter_wait(&done);
      served.push_back("sender@" + std::to_string(k.now()));
      counter_cleanup(&done);
    });
    if (c.peer)
      k.spawn("peer", [&] {
        current_delay_ticks(10);
        served.push_back("peer@" + std::to_string(k.now()));
      });
    k.run();
    EXPECT_EQ(served, c.expected);
    EXPECT_EQ(held, 1);  // the first message was served at 0
    EXPECT_EQ(low->running, 0u);
    port_delete(low);
    if (high) port_delete(high);
  }
}

TEST(TsimPort, DirectPortsCallInTheSendersJob) {
  MessageCapture messages;
  std::vector<std::string> served;
  g_served = &served;
  Kernel k;
  tsim_port* port = port_new(k.sim, serve, sizeof(Work));
  port_make_direct(port);
  k.spawn("sender", [&] {
    port_send_value(port, nullptr, 4);
    EXPECT_FALSE(messages.contains("Port: delayed direct call"));
    static_cast<Work*>(port->direct)->hold = 3;  // a direct function must not wait
    port_send_value(port, nullptr, 5);
  });
  k.run();
  EXPECT_EQ(served, (std::vector<std::string>{"4/0@0", "5/0@0"}));
  EXPECT_TRUE(messages.contains("Port: delayed direct call"));
  port_delete(port);
}

// A port deleted while one of its jobs is part-way through a message (and
// another message waits) ends that job with it: nothing comes back to the
// port that is gone, and the messages go back with the port's pool.
TEST(TsimPort, DeletionEndsTheJobsServingThePort) {
  std::vector<std::string> served;
  g_served = &served;
  Kernel k;
  tsim_port* port = port_new_limit(k.sim, serve, sizeof(Work), 1);
  k.spawn("sender", [&] {
    *static_cast<Work*>(port_send_msg(port, nullptr)) = {1, 30};
    *static_cast<Work*>(port_send_msg(port, nullptr)) = {2, 0};
    current_delay_ticks(10);
    EXPECT_EQ(port->running, 1u);
    port_delete(port);
    k.mark("deleted");
  });
  k.run();
  EXPECT_EQ(served, (std::vector<std::string>{"1/1@0"}));
  EXPECT_EQ(k.trace(), "deleted@10");
  EXPECT_EQ(k.now(), 10u);  // the serving job's hold never ran out
}

// ---------------------------------------------------------------------------
// Laters

int g_later_calls = 0;
void later_target(void* argument) {
  ++g_later_calls;
  static_cast<Kernel*>(argument)->mark("later");
}

TEST(TsimLater, DeferredCallsAndCancellation) {
  Kernel k;
  tsim_later* later = later_new(k.sim, "later job");
  g_later_calls = 0;
  k.spawn("a", [&] {
    later_call(later, later_target, &k, 40);
    tsim_later_call* revoked = later_call(later, later_target, &k, 20);
    current_delay_ticks(5);
    later_cancel(revoked);
  });
  k.run();
  EXPECT_EQ(g_later_calls, 1);
  EXPECT_EQ(k.trace(), "later@40");
  later_delete(later);
}

// ---------------------------------------------------------------------------
// Mailboxes

TEST(TsimMailbox, TimedSendWithNoReceiverIsWithdrawn) {
  Kernel k;
  tsim_mailbox* mb = mailbox_new(k.sim, "mb");
  int r = -1;
  k.spawn("s", [&] {
    r = mailbox_timed_send(mb, 99, 10, 1);
    k.mark("s");
  });
  k.run();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(k.trace(), "s@10");
  EXPECT_EQ(mb->head, nullptr);
  mailbox_delete(mb);
}

TEST(TsimMailbox, SendAndReceiveForms) {
  Kernel k;
  tsim_mailbox* mb = mailbox_new(k.sim, "mb");
  std::vector<std::string> got;
  k.spawn("r", [&] {
    uint64_t v = 0;
    int64_t w = mailbox_receive(mb, &v);  // waits: the sender hands it over
    got.push_back(std::to_string(w) + ":" + std::to_string(v) + "@" + std::to_string(k.now()));
    current_delay_ticks(10);
    w = mailbox_receive(mb, &v);  // a message is there
    got.push_back(std::to_string(w) + ":" + std::to_string(v) + "@" + std::to_string(k.now()));
    w = mailbox_timed_receive(mb, &v, 5, 1);
    got.push_back(std::to_string(w) + "@" + std::to_string(k.now()));
  });
  k.spawn("s", [&] {
    current_delay_ticks(3);
    EXPECT_EQ(mailbox_send(mb, 7), 1);
    current_delay_ticks(1);
    EXPECT_EQ(mailbox_sync_send(mb, 8), 1);  // waits until r takes it at 13
    k.mark("sync");
  });
  k.run();
  EXPECT_EQ(got, (std::vector<std::string>{"0:7@3", "-3:8@13", "-1@18"}));
  EXPECT_EQ(k.trace(), "sync@13");
  mailbox_delete(mb);
}

TEST(TsimMailbox, SetsAnswerWithTheDeliveringMailbox) {
  Kernel k;
  tsim_mailboxset* set = mailboxset_new(k.sim, "set");
  EXPECT_STREQ(set->set.name, "ws for receivers on mbset set");
  tsim_mailbox* a = mailbox_new(k.sim, "a");
  tsim_mailbox* b = mailbox_new(k.sim, "b");
  mailboxset_add(set, a, 1);
  mailboxset_add(set, b, 2);
  std::vector<std::string> got;
  k.spawn("r", [&] {
    for (int i = 0; i < 3; ++i) {
      uint64_t v = 0;
      const int64_t from = mailboxset_timed_receive(set, &v, 50, 1);
      got.push_back(std::to_string(from) + ":" + std::to_string(v) + "@" + std::to_string(k.now()));
    }
  });
  k.spawn("s", [&] {
    mailbox_send(b, 20);  // handed to the receiver waiting in the set
    current_delay_ticks(6);
    mailbox_send(a, 10);
  });
  k.run();
  EXPECT_EQ(got, (std::vector<std::string>{"2:20@0", "1:10@6", "-1:0@56"}));
  mailboxset_delete(set);
  mailbox_delete(a);
  mailbox_delete(b);
}

// ---------------------------------------------------------------------------
// Mboxes

TEST(TsimMbox, GetWaitsForAPutAndPutForAGet) {
  Kernel k;
  tsim_mbox* m = mbox_new(k.sim, "m", 2);
  std::vector<std::string> got;
  k.spawn("consumer", [&] {
    for (int i = 0; i < 3; ++i) {
      const int32_t slot = mbox_get(m);
      got.push_back("g" + std::to_string(slot) + "@" + std::to_string(k.now()));
      current_delay_ticks(10);
    }
  });
  k.spawn("producer", [&] {
    current_delay_ticks(4);
    for (int i = 0; i < 3; ++i) got.push_back("p" + std::to_string(mbox_put(m)) + "@" + std::to_string(k.now()));
  });
  k.run();
  EXPECT_EQ(got, (std::vector<std::string>{"p0@4", "p1@4", "g0@4", "p0@4", "g1@14", "g0@24"}));
  EXPECT_EQ(mbox_try_get(m), -1);
  mbox_delete(m);
}

TEST(TsimMbox, CleanupReportsWaiters) {
  MessageCapture messages;
  Kernel k;
  tsim_mbox* m = mbox_new(k.sim, "m", 1);
  k.spawn("g", [m] { mbox_get(m); });
  k.run();
  mbox_delete(m);
  EXPECT_TRUE(messages.contains("mbox getq is not empty"));
}

}  // namespace
