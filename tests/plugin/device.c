/* A device plug-in: its classes are the words it is loaded with. Class
 * "echo" answers a read with 0xA0 plus the offset and prints every access;
 * class "none" gives back no interface; class "orphan" has no _init. It
 * also listens to attn. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pellharne_plugin.h"

static char* names[16];

/* The copies of the last list go before a new one is made, and at quit. */
static void forget_names(void) {
  for (int i = 0; names[i]; ++i) {
    free(names[i]);
    names[i] = NULL;
  }
}

static void say(const char* text) {
  printf("[device] %s\n", text);
  fflush(stdout);
}

char** plugin_init(int argc, char** argv, SimCmdSelection* selection) {
  (void)selection;
  int n = 0;
  forget_names();
  for (int i = 1; i < argc && n < 15; ++i) names[n++] = strdup(argv[i]);
  names[n] = NULL;
  return names;
}

void plugin_quit(void) {
  say("plugin_quit");
  forget_names();
}

struct echo_device {
  char name[64];
  uint64_t start, end;
};

static void* echo_new(const char* name, ConfigObject* config, GLOBAL_CONFIG* global, uint64_t start,
                      uint64_t end) {
  (void)config;
  (void)global;
  struct echo_device* d = calloc(1, sizeof *d);
  snprintf(d->name, sizeof d->name, "%s", name);
  d->start = start;
  d->end = end;
  printf("[device] new %s 0x%llX-0x%llX\n", name, (unsigned long long)start, (unsigned long long)end);
  fflush(stdout);
  return d;
}

static void echo_delete(void* private_data) {
  struct echo_device* d = private_data;
  printf("[device] delete %s\n", d->name);
  fflush(stdout);
  free(d);
}

static int echo_read(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t* value, int length,
                     int timed) {
  (void)access;
  (void)timed;
  struct echo_device* d = private_data;
  *value = 0xA0 + offset;
  printf("[device] %s read offset=0x%llX length=%d\n", d->name, (unsigned long long)offset, length);
  fflush(stdout);
  return 1;
}

static int echo_write(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t value, int length,
                      int timed) {
  (void)access;
  (void)timed;
  struct echo_device* d = private_data;
  printf("[device] %s write offset=0x%llX value=0x%llX length=%d\n", d->name, (unsigned long long)offset,
         (unsigned long long)value, length);
  fflush(stdout);
  return 1;
}

static MMAPIentry_s echo_interface = {0, echo_new, echo_delete, echo_read, echo_write, NULL, NULL, NULL};

MMAPIentry_s* echo_init(SimCmdSelection* selection) {
  (void)selection;
  return &echo_interface;
}
void echo_quit(void) { say("echo_quit"); }

MMAPIentry_s* none_init(SimCmdSelection* selection) {
  (void)selection;
  return NULL;
}
void none_quit(void) { say("none_quit"); }

void Event_Attn_Inst(ThreadState* thread, uint64_t value) {
  (void)thread;
  printf("[device] attn 0x%llX\n", (unsigned long long)value);
  fflush(stdout);
}
