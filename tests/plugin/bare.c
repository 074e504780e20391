/* A plug-in written from the interface's description alone, without the
 * plug-in header: it declares what it uses itself. */
#include <stdio.h>

static char* names[] = {"Event_Instruction_Commit", 0};
static unsigned long long seen;

char** plugin_init(int argc, char** argv, void* selection) {
  (void)argc;
  (void)argv;
  (void)selection;
  return names;
}

void plugin_signal(int argc, char** argv) {
  (void)argc;
  printf("[bare] %s commit=%llu\n", argv[0], seen);
  fflush(stdout);
}

void Event_Instruction_Commit(void* instruction) {
  (void)instruction;
  ++seen;
}
