#include "common/common/stat_accounting.h"

// Filled in when the statistics accounting centres are built.
void ST_InitRoot() {}
