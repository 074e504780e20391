/* A normal plug-in whose plugin_init returns the words it is loaded with
 * as its names ("-empty" returns an empty list, "-null" no list), so one
 * library shows every check of the loader. Its listeners count what they
 * see; plugin_signal prints the counts and its own argv. */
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
static unsigned long long pre, commit, attn, pte;
static const char* tag = "names";

static void say(const char* text) {
  printf("[%s] %s\n", tag, text);
  fflush(stdout);
}

char** plugin_init(int argc, char** argv, SimCmdSelection* selection) {
  (void)selection;
  int n = 0;
  forget_names();
  printf("[%s] plugin_init argc=%d", tag, argc);
  for (int i = 0; i < argc; ++i) printf(" <%s>", argv[i]);
  printf("\n");
  fflush(stdout);
  if (argc > 1 && strcmp(argv[1], "-null") == 0) return NULL;
  for (int i = 1; i < argc && n < 15; ++i) {
    if (strcmp(argv[i], "-empty") == 0) break;
    names[n++] = strdup(argv[i]);
  }
  names[n] = NULL;
  return names;
}

void plugin_quit(void) {
  say("plugin_quit");
  forget_names();
}

void plugin_signal(int argc, char** argv) {
  printf("[%s] signal argc=%d", tag, argc);
  for (int i = 0; i < argc; ++i) printf(" <%s>", argv[i]);
  printf(" pre=%llu commit=%llu attn=%llu pte=%llu\n", pre, commit, attn, pte);
  fflush(stdout);
}

void Event_Instruction_PreExecution(IOPDesc* instruction) {
  (void)instruction;
  ++pre;
}
void Event_Instruction_Commit(IOPDesc* instruction) {
  (void)instruction;
  ++commit;
}
void Event_Instruction_Commit_init(SimCmdSelection* selection) {
  (void)selection;
  say("Event_Instruction_Commit_init");
}
void Event_Instruction_Commit_quit(void) { say("Event_Instruction_Commit_quit"); }

void Event_Attn_Inst(ThreadState* thread, uint64_t value) {
  ++attn;
  printf("[%s] attn thread=%s value=0x%llX\n", tag, thread ? "set" : "null", (unsigned long long)value);
  fflush(stdout);
}

void Event_PTE_Access(pell_context* context, const uint64_t* entry) {
  (void)context;
  ++pte;
  printf("[%s] pte 0x%016llX 0x%016llX 0x%016llX\n", tag, (unsigned long long)entry[0],
         (unsigned long long)entry[1], (unsigned long long)entry[2]);
  fflush(stdout);
}

/* Exported, but no event of the simulator. */
void Event_Not_Provided(void) {}
