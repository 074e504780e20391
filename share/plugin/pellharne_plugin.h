/* The interface between pellharne and its plug-ins: shared objects that a
 * user loads with "plugin load normal FILE [ARGS]" or "plugin load device
 * FILE [ARGS]" into the running simulator. Plain C, nothing of the
 * simulator's own headers: a plug-in is built with any C compiler,
 *
 *     gcc -shared -fPIC -I.../share/plugin -o count.so count.c
 *
 * and reaches the simulator only through the values it is handed.
 *
 * What a plug-in exports (looked up by exactly these names):
 *
 *   plugin_init    required; called once, first, by the load command. It
 *                  returns a NULL-terminated array of names: event names
 *                  for a normal plug-in, device-class names for a device
 *                  plug-in. The array stays the plug-in's; each name is at
 *                  most 100 printable characters, and no name repeats.
 *   plugin_quit    optional; called by the unload command, and when a load
 *                  fails after plugin_init returned.
 *   plugin_signal  called by the signal command.
 *
 *   A normal plug-in exports one function per event name it returns (the
 *   listener, called every time the event fires, oldest plug-in first),
 *   and may export NAME_init (called with the selection after all its
 *   listeners are registered) and NAME_quit (called at unload).
 *
 *   A device plug-in exports CLASS_init for every class name it returns:
 *   it hands back the class's device interface (NULL gives the class up),
 *   and may export CLASS_quit (called at unload, or when the class is given
 *   up). It may also export functions named like events: each one found
 *   becomes a listener.
 *
 * The argv of plugin_init and plugin_signal: the plug-in's file name as
 * typed, then the command's optional words, then NULL; argc counts the file
 * name and the words. The block is freed as soon as the call returns: copy
 * what you keep.
 */
#ifndef PELLHARNE_PLUGIN_H
#define PELLHARNE_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Records of the simulator a plug-in is handed but never looks into. */
typedef struct SimCmdSelection SimCmdSelection;  /* the loading command's selection */
typedef struct IOPDesc IOPDesc;                  /* one instruction in flight */
typedef struct ThreadState ThreadState;          /* a hardware thread */
typedef struct pell_context pell_context;        /* a translation context */
typedef struct ConfigObject ConfigObject;        /* the machine's configuration object */
typedef struct GLOBAL_CONFIG GLOBAL_CONFIG;      /* the machine's global configuration */
typedef struct MemoryClient MemoryClient;        /* on whose behalf a device is accessed */

/* ---- The exported functions. */
typedef char** (*pell_plugin_init_fn)(int argc, char** argv, SimCmdSelection* selection);
typedef void (*pell_plugin_quit_fn)(void);
typedef void (*pell_plugin_signal_fn)(int argc, char** argv);
/* NAME_init of a normal plug-in's event, and CLASS_init of a device class
 * (which returns the class's interface, a struct MMAPIentry_s pointer). */
typedef void (*pell_event_init_fn)(SimCmdSelection* selection);
typedef void (*pell_event_quit_fn)(void);
typedef struct MMAPIentry_s* (*pell_class_init_fn)(SimCmdSelection* selection);
typedef void (*pell_class_quit_fn)(void);

/* ---- The events and their listeners' arguments. */
/* Event_Instruction_PreExecution: just before the instruction executes. */
typedef void (*pell_pre_execution_fn)(IOPDesc* instruction);
/* Event_Instruction_Commit: after the instruction completed. */
typedef void (*pell_commit_fn)(IOPDesc* instruction);
/* Event_Pipeline_Flush_Begin: the cycle-level core starts flushing a
 * thread: the thread and two values of the flush. */
typedef void (*pell_flush_begin_fn)(ThreadState* thread, uint64_t a, uint64_t b);
/* Event_Instruction_Flush: one flushed instruction. */
typedef void (*pell_instruction_flush_fn)(IOPDesc* instruction);
/* Event_PTE_Access: one page-table entry read by the page-table search:
 * entry[0] its real address, entry[1] and entry[2] its two doublewords. */
typedef void (*pell_pte_access_fn)(pell_context* context, const uint64_t* entry);
/* Event_Attn_Inst: the thread that ran attn and the 15-bit value
 * (instruction word >> 11) & 0x7FFF. */
typedef void (*pell_attn_fn)(ThreadState* thread, uint64_t value);
/* Event_MFSPR, Event_MTSPR: two words. */
typedef void (*pell_spr_fn)(uint64_t a, uint64_t b);

/* ---- Device classes. */

/* The record of every access to a device, built by the memory map. */
typedef struct MemMapAccess {
  uint32_t kind;                /* 0 processors and loaders, 256 the MFC */
  uint32_t status;              /* 0 on entry; set nonzero when no register answered */
  MemoryClient* client;         /* on whose behalf the access is made */
} MemMapAccess;

/* init: called for each new device with its name and inclusive range; the
 * result is the device's private data, handed to every other callback.
 * read/write: offset from the range's start; value holds the 1, 2, 4 or 8
 * accessed bytes as a big-endian number; 1 done, 0 failed. Any callback
 * may be NULL (a missing read or write fails the access). */
typedef void* (*pell_device_init_fn)(const char* name, ConfigObject* config, GLOBAL_CONFIG* global,
                                     uint64_t start, uint64_t end);
typedef void (*pell_device_quit_fn)(void* private_data);
typedef int (*pell_device_read_fn)(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t* value,
                                   int length, int timed);
typedef int (*pell_device_write_fn)(MemMapAccess* access, void* private_data, uint64_t offset, uint64_t value,
                                    int length, int timed);
typedef int (*pell_device_block_read_fn)(void* context, void* private_data, uint64_t offset, uint64_t length,
                                         void* buffer);
typedef int (*pell_device_block_write_fn)(void* context, void* private_data, uint64_t offset, uint64_t length,
                                          const void* buffer);
typedef char* (*pell_device_resolve_fn)(void* private_data, uint64_t offset);

/* The device interface of a class, in this order. */
typedef struct MMAPIentry_s {
  uint32_t word;                /* unread; 0 */
  pell_device_init_fn init;
  pell_device_quit_fn quit;
  pell_device_read_fn read;
  pell_device_write_fn write;
  pell_device_block_read_fn block_read;
  pell_device_block_write_fn block_write;
  pell_device_resolve_fn resolve;
} MMAPIentry_s;

#ifdef __cplusplus
}
#endif

#endif /* PELLHARNE_PLUGIN_H */
