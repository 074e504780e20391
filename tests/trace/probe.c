/* A trace consumer that keeps a line of text for every call it receives,
 * with the host thread of every call. Each load makes a context of its own;
 * the test asks for them by load order through probe_log and probe_threads.
 * With a path as its first argument it also writes its lines there at
 * evt_off (appending). */
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct probe {
  char* text;
  size_t used, size;
  char path[512];
  pthread_t load_thread, delivery_thread;
  int delivered;        /* a delivery was seen */
  int threads_changed;  /* a delivery came on another thread than the first */
  int on_load_thread;   /* a delivery came on the thread that loaded */
};

#define MAX_PROBES 16
static struct probe* probes[MAX_PROBES];
static int loaded;

static void say(struct probe* p, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void say(struct probe* p, const char* fmt, ...) {
  char line[128];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (p->used + (size_t)n + 1 > p->size) {
    size_t size = p->size ? p->size * 2 : 4096;
    while (size < p->used + (size_t)n + 1) size *= 2;
    char* text = realloc(p->text, size);
    if (!text) return;
    p->text = text;
    p->size = size;
  }
  memcpy(p->text + p->used, line, (size_t)n + 1);
  p->used += (size_t)n;
}

static void delivery(struct probe* p) {
  pthread_t self = pthread_self();
  if (!p->delivered) {
    p->delivered = 1;
    p->delivery_thread = self;
  } else if (!pthread_equal(self, p->delivery_thread)) {
    p->threads_changed = 1;
  }
  if (pthread_equal(self, p->load_thread)) p->on_load_thread = 1;
}

void* evt_load(int argc, char** argv) {
  struct probe* p = calloc(1, sizeof *p);
  if (!p) return NULL;
  p->load_thread = pthread_self();
  if (argc > 1) snprintf(p->path, sizeof p->path, "%s", argv[1]);
  say(p, "load %d", argc);
  for (int i = 1; i < argc; ++i) say(p, " %s", argv[i]);
  say(p, "\n");
  if (loaded < MAX_PROBES) probes[loaded++] = p;
  return p;
}

/* An unloaded probe is forgotten: its lines go with it. */
void evt_unload(void* c) {
  struct probe* p = c;
  for (int i = 0; i < loaded; ++i)
    if (probes[i] == p) probes[i] = NULL;
  free(p->text);
  free(p);
}
void evt_on(void* c) { say(c, "on\n"); }

void evt_off(void* c) {
  struct probe* p = c;
  say(p, "off\n");
  if (p->path[0]) {
    FILE* f = fopen(p->path, "a");
    if (f) {
      fwrite(p->text, 1, p->used, f);
      fprintf(f, "threads %d %d\n", p->threads_changed, p->on_load_thread);
      fclose(f);
    }
  }
}

void evt_flush(void* c) {
  delivery(c);
  say(c, "flush\n");
}

void* evt_smt(void* c, void* state, uint64_t* r) {
  delivery(c);
  say(c, "smt %llu %llu\n", (unsigned long long)r[1], (unsigned long long)(uintptr_t)state);
  return (void*)((uintptr_t)state + 1);
}

void evt_pid(void* c, uint64_t* r) {
  delivery(c);
  say(c, "pid %llu\n", (unsigned long long)r[1]);
}

void evt_turbo(void* c, uint64_t* r) {
  delivery(c);
  say(c, "turbo %llu\n", (unsigned long long)r[1]);
}

void evt_simple(void* c, uint64_t* r) {
  delivery(c);
  say(c, "simple %llu\n", (unsigned long long)r[1]);
}

void trc_mem(void* c, uint64_t* r) {
  delivery(c);
  say(c, "mem %llx\n", (unsigned long long)r[1]);
}

void trc_ins(void* c, uint64_t* r) {
  delivery(c);
  say(c, "ins %llx %llx\n", (unsigned long long)r[1], (unsigned long long)r[2]);
}

void cnt_ins(void* c, uint64_t n) {
  delivery(c);
  say(c, "cnt_ins %llu\n", (unsigned long long)n);
}

void cnt_mem(void* c, uint64_t n) {
  delivery(c);
  say(c, "cnt_mem %llu\n", (unsigned long long)n);
}

/* For the test that loaded us into its own process. */
int probe_count(void) { return loaded; }
const char* probe_log(int i) { return i < loaded && probes[i] && probes[i]->text ? probes[i]->text : ""; }
/* 1 when every delivery came on one host thread, and 2 more when that was
 * the loading thread. */
int probe_threads(int i) {
  if (i >= loaded || !probes[i]) return -1;
  return (probes[i]->threads_changed ? 0 : 1) + (probes[i]->on_load_thread ? 2 : 0);
}
/* The host thread of the deliveries (0 before any). */
uint64_t probe_thread_id(int i) {
  return i < loaded && probes[i] && probes[i]->delivered ? (uint64_t)(uintptr_t)probes[i]->delivery_thread : 0;
}
