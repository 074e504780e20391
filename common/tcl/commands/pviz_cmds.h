// The pipeline visualizer's words: the "pviz" table of the machine group,
// shown only under the graphical interface.
#pragma once

struct SimCmdTable;

SimCmdTable* Pviz_CmdTable(const char* name);
