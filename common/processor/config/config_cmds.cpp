/*
 * Makes configuration objects, registers each as a Tcl command and routes the words typed after
 * its name to a handler. The base objects, the copies and the `define` forms all go through
 * ConfigObject_NewNamed, which checks the name and registers the command. One Tcl procedure serves
 * every object: it finds the object by the command word, puts it in a fresh selection and
 * dispatches through the shared table, and the handlers take the object from that selection.
 * Handlers return 0 for success and 1 for failure, with the message left in the interpreter's
 * result. Base objects are filled first and made immutable last.
 */
#include "common/processor/config/config_cmds.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/processor/config/config_hooks.h"
#include "common/processor/config/config_limits.h"
#include "common/processor/config/config_object.h"
#include "common/processor/config/sim_options.h"
#include "common/tcl/core/sim_cmd_roots.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/utils/sim_error.h"

void Message_FlushRepeats();

// The table holds no object, so one table can serve every configuration object. The config, query
// and delete handlers check their own word counts, and list and display treat the match word as
// optional.
SimCmdTable* ConfigObject_CmdTable(const char* name) {
  SimCmdTable* table = Init_SimCmdTable(name ? name : "config object");
  Add_SimCmdTableCmd(table, "config", Config_ConfigObject_Cmd, "Config_ConfigObject_Cmd", -1,
                     SIMCMD_REVEALED, "{config options}");
  Add_SimCmdTableCmd(table, "list", ListConfigObject_Cmd, "ListConfigObject_Cmd", -1,
                     SIMCMD_REVEALED, "{match}");
  Add_SimCmdTableCmd(table, "display", DisplayConfigObject_Cmd, "DisplayConfigObject_Cmd", -1,
                     SIMCMD_REVEALED, "{match}");
  Add_SimCmdTableCmd(table, "query", QueryConfigObject_Cmd, "QueryConfigObject_Cmd", -1,
                     SIMCMD_REVEALED, "{full property name}");
  Add_SimCmdTableCmd(table, "delete", DeleteConfigObjectValue_Cmd, "DeleteConfigObjectValue_Cmd", -1,
                     SIMCMD_REVEALED, "{full property name}");
  // quit and exit share one handler, which removes the configuration object the command was typed
  // on.
  Add_SimCmdTableCmd(table, "quit", QuitConfigObject_Cmd, "QuitConfigObject_Cmd", 0,
                     SIMCMD_REVEALED, nullptr);
  Add_SimCmdTableCmd(table, "exit", QuitConfigObject_Cmd, "QuitConfigObject_Cmd", 0,
                     SIMCMD_REVEALED, nullptr);
  return table;
}

// Returns null when the name is refused or the object cannot be created; only the refusal leaves a
// message here. A null name is reported like a name in use.
ConfigObject* ConfigObject_NewNamed(Tcl_Interp* interp, const char* name) {
  if (!name || !Config_Hooks.commands.check_new_object_name(name)) {
    SimCmd_AppendResult(interp, "new config name %s already in use", name ? name : "");
    return nullptr;
  }
  ConfigObject* object = ConfigObject__Create(name);
  if (!object) return nullptr;
  // No client data is registered, so ConfigObject_TclCmd has to look the object up by its command
  // word. There is no delete callback either: deleting the Tcl command alone does not remove the
  // object through this registration.
  Tcl_CreateCommand(interp, name, ConfigObject_TclCmd, nullptr, nullptr);
  return object;
}

// The copy is not made immutable here, which lets a caller apply further values to it, as
// Init_Default_Config_Objects does for caldrinedp.
ConfigObject* ConfigObject__Dup(Tcl_Interp* interp, ConfigObject* source, const char* new_name) {
  ConfigObject* object = ConfigObject_NewNamed(interp, new_name);
  if (!object) return nullptr;
  ConfigObject__CopyValues(object, source);
  return object;
}

void SimConfig_DefaultsUnprefixed(ConfigObject* object) { SimConfig_Defaults(object, ""); }

// Lower-cased copy of at most 24 characters.
static void LowerCopy(char (&out)[25], const char* text) {
  snprintf(out, sizeof out, "%s", text ? text : "");
  // The cast matters: tolower is undefined for a negative char other than EOF.
  for (char* p = out; *p; ++p) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
}

// A base object. `model`, when given, is a base object made just before; if
// its machine and processor types are this one's, this one takes a copy of
// its values (their listed marks with them): the defaults read nothing but
// the two types, so running them again would define the same keys with the
// same values and texts, and their one effect outside the object (the cycle
// core's timing table written with constant times) is done already.
ConfigObject* ConfigObject_DefineBase(Tcl_Interp* interp, const char* name, const char* machine_type,
                                      const char* processor_type, ConfigObject* model) {
  // The name and both types are used in lower case from here on, so "CALDRIN" is created as
  // "caldrin" and its machine_type value is "caldrin" too.
  char n[25], m[25], p[25];
  LowerCopy(n, name);
  LowerCopy(m, machine_type);
  LowerCopy(p, processor_type);
  ConfigObject* object = ConfigObject_NewNamed(interp, n);
  if (!object) return nullptr;
  if (model) {
    const char* model_m = ConfigObject__Query(model, "machine_type");
    const char* model_p = ConfigObject__Query(model, "processor/type");
    // The model's types were stored from lower-cased copies, so an exact comparison with m and p
    // is enough. If either type is missing or different, the full definition below runs.
    if (model_m && model_p && strcmp(model_m, m) == 0 && strcmp(model_p, p) == 0) {
      ConfigObject__CopyValues(object, model);
      ConfigObject__MakeImmutable(object);
      return object;
    }
  }
  // Both types must be defined before the defaults run, because the defaults read them.
  ConfigObject__Define(object, nullptr, "machine_type", m, "type of machine: BRISKEL, DUNMERE, ...");
  ConfigObject__Define(object, nullptr, "processor/type", p, "type of cpu: ppcdorrin, ppcmarlwen, ...");
  SimConfig_DefaultsUnprefixed(object);
  // The cycle-level models' keys stay out of the base objects' listings.
  ConfigObject__ClearListedUnder(object, "core", nullptr);
  ConfigObject__ClearListedUnder(object, "mu", nullptr);
  ConfigObject__ClearListedUnder(object, "bus", nullptr);
  // Last, after the values and the listed marks are final, since later settings on an immutable
  // object only warn.
  ConfigObject__MakeImmutable(object);
  return object;
}

void Init_Default_Config_Objects(Tcl_Interp* interp) {
  // The first object also serves as the model for the loop. A row named dulvar would have the same
  // two types and take a copy; a row with another name runs the defaults itself. If this creation
  // fails, the model is null and each row runs them.
  ConfigObject* first = ConfigObject_DefineBase(interp, "CALDRIN", "CALDRIN", "dulvar", nullptr);
  for (const ProcessorType* row = Processor_TypeTable; row->name; ++row)
    if (strcasecmp(row->name, "CALDRIN") != 0) ConfigObject_DefineBase(interp, row->name, "CALDRIN", row->name, first);
  ConfigObject* base = ConfigObject__Find("CALDRIN");
  if (!base) {
    FATAL_ERROR(__FILE__, __LINE__, "Init_Default_Config_Objects: Cannot locate base object '%s'", "CALDRIN");
    return;
  }
  ConfigObject* edp = ConfigObject__Dup(interp, base, "caldrinedp");
  if (!edp) return;
  // The edp defaults go on top of the copied values, so they must follow the copy and precede the
  // immutable mark.
  Config_Hooks.chip.edp_defaults(edp, nullptr);
  ConfigObject__MakeImmutable(edp);
}

int ConfigObject_TclCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
  SimCmdArgs args;
  SimCmdArgs_Set(&args, argc, argv);
  Message_FlushRepeats();
  // The lookup is repeated on each call, so a command whose object is gone ends in an error
  // message and not in a stale pointer.
  ConfigObject* object = ConfigObject__Find(argv[0]);
  if (!object) {
    SimCmd_AppendResult(interp, "No known config object named: %s", argv[0]);
    return TCL_ERROR;
  }
  // Checked before dispatch because the table is kept by the command layer and may not have been
  // built.
  if (!SimCmd_ConfigObjectTable) {
    SimCmd_AppendResult(interp, "%s: the config object commands are not available", argv[0]);
    return TCL_ERROR;
  }
  SimCmdSelection sel;
  // Must come before SimCmdSelection_SetConfig, which reads the old config pointer to decide
  // whether to warn.
  SimCmdSelection_Init(&sel);
  SimCmdSelection_SetConfig(&sel, object);
  // A handler's nonzero return becomes TCL_ERROR, so a script can catch it.
  return SimCmdDispatch(SimCmd_ConfigObjectTable, &args, &sel, interp, argc, argv) == 0 ? TCL_OK
                                                                                        : TCL_ERROR;
}

// ---------------------------------------------------------------------------
// Handlers: argv[0] is the command path, argv[1..] the words after the word.

int Config_ConfigObject_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 3) {
    SimCmd_AppendResult(interp, "Please specify a property name and a value");
    return 1;
  }
  // A count or size outside its range is refused and the old value stays.
  char why[2 * CONFIG_KEY_BUFFER];
  // The last word is the value and the words before it name the property. For the words path,
  // processor, type, x, argc is 4: Join_Args gets a count of 3, which leaves x out of the name,
  // and argv[3] is the value.
  if (!ConfigLimit_Check(Join_Args(argc - 1, argv), argv[argc - 1], why, sizeof why)) {
    SimCmd_AppendResult(interp, "%s", why);
    return 1;
  }
  // An immutable object only warns; the command still succeeds.
  ConfigObject__SetFromArgs(SimCmdSelection_GetConfig(sel), argc, argv);
  return 0;
}

int ListConfigObject_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  // Without a match word the pattern is null; words after the first are ignored.
  ConfigObject__PrintValues(interp, SimCmdSelection_GetConfig(sel), argc > 1 ? argv[1] : nullptr);
  return 0;
}

int DisplayConfigObject_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  ConfigObject__Display(interp, SimCmdSelection_GetConfig(sel), argc > 1 ? argv[1] : nullptr);
  return 0;
}

int QueryConfigObject_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Please specify a name");
    return 1;
  }
  const char* value = ConfigObject__Query(SimCmdSelection_GetConfig(sel), Join_Args(argc, argv));
  // A property without a value leaves the result as it was and still succeeds, so a script has to
  // test for an empty result rather than catch an error.
  if (value) SimCmd_AppendResult(interp, "%s", value);
  return 0;
}

int DeleteConfigObjectValue_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Please specify what to delete");
    return 1;
  }
  // Success is returned whatever the deletion found; only a missing name is an error.
  ConfigObject__DeleteArgs(SimCmdSelection_GetConfig(sel), argc, argv);
  return 0;
}

int QuitConfigObject_Cmd(SimCmdSelection* sel, Tcl_Interp*, int, const char*[]) {
  // The selection still holds the pointer after this, so treat it as gone; ConfigObject_TclCmd
  // does not use the object again after the dispatch.
  ConfigObject__Remove(SimCmdSelection_GetConfig(sel));
  return 0;
}

// ---------------------------------------------------------------------------
// The `define` command's config and dup forms.

int SimConfig_Cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 2) {
    SimCmd_AppendResult(interp, "Usage: %s {config-name}", argv[0]);
    return 1;
  }
  ConfigObject* object = ConfigObject_NewNamed(interp, argv[1]);
  if (!object) return 1;
  // Unlike ConfigObject_DefineBase, this form sets no types beforehand and does not make the
  // object immutable.
  SimConfig_DefaultsUnprefixed(object);
  // The result is the new object's name, which a script can keep and use as the command.
  SimCmd_AppendResult(interp, "%s", object->name);
  return 0;
}

int SimDupConfig_Cmd(SimCmdSelection*, Tcl_Interp* interp, int argc, const char* argv[]) {
  if (argc < 3) {
    SimCmd_AppendResult(interp, "Usage: %s {existing-config-name} {new-config-name}", argv[0]);
    return 1;
  }
  // The source is looked up before anything is created, so a wrong source name leaves no half-made
  // object or command behind.
  ConfigObject* source = ConfigObject__Find(argv[1]);
  if (!source) {
    SimCmd_AppendResult(interp, "config object %s does not exist", argv[1]);
    return 1;
  }
  ConfigObject* object = ConfigObject__Dup(interp, source, argv[2]);
  if (!object) return 1;
  SimCmd_AppendResult(interp, "%s", object->name);
  return 0;
}

void SimCmdSelection_SetConfig(SimCmdSelection* sel, ConfigObject* config) {
  // The warning does not stop the change: the second object replaces the first in the selection.
  if (sel->config)
    WARNING(2, "Two config object: %s and %s", sel->config->name ? sel->config->name : "",
            config && config->name ? config->name : "");
  sel->config = config;
}
