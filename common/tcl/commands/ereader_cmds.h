// The ereader command's words: start a reader program of the event stream
// (a child process, run with an argument vector), and say how many readers
// the stream waits for before a run.
#pragma once

#include <tcl.h>

struct SimCmdSelection;

// ereader start PROGRAM [OPTIONS ...]: "done" once the child is made (the
// child reports a program that cannot be run); the usage line when no
// program is named.
int EReader_StartCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
// ereader expect COUNT: the stream's segments are made, and COUNT (at most
// 10) becomes the number of readers a run waits for.
int EReader_ExpectCmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]);
