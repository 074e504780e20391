// Options read from the environment and the search for the initial script.
#pragma once

// The environment variable's value, or def when it is unset or empty.
const char* Options_GetEnvString(const char* name, const char* def);

// Looks the file up under $LIB_DIR (first in its "caldrin" folder, then in
// LIB_DIR itself). Found: CL_Option_initial_file points at the path and the
// result is 1; else 0.
int Options_FindLibFile(const char* file);

// The initial Tcl script, also stored in CL_Option_initial_file, or null
// when there is none. A script named by -f or ZORVA_FILE that cannot be
// found ends the program with status 1.
const char* Options_GetInitialRunScript();
