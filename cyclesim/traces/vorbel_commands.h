// The trace input's callbacks: the "vorbel" configuration key, the
// thread-level commands ("load vorbel", "display"/"set" of ivsid, dvsid,
// pcmask and eamask, "set vorbel_skip") and the release of a machine's
// tables when it goes.
#pragma once

struct GenericMachine;
struct ConfigObject;
struct SimCmdTable;

// 1 when the machine's configuration has "vorbel" on.
int Vorbel_mode_on(const GenericMachine* machine);
// Sets the machine's vorbel mode from "vorbel"; on, RAM is one chunk.
void Vorbel_read_config(GenericMachine* machine, ConfigObject* object);
// Adds the commands to a level's table ("load", "display", "set" made when
// missing).
void Vorbel_add_commands(SimCmdTable* table);
void Vorbel_register_callbacks();
void Vorbel_FillHooks();
