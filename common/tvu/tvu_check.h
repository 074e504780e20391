// Consistency checks of the transaction tracker's structures. They hold on
// correct use; a broken one ends the process with the rule's text, the
// source, the line and the function, in every build type.
#pragma once

#include <cstdio>
#include <cstdlib>

#define TVU_CHECK(source, cond)                                                            \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", source, __LINE__,        \
                   __func__, #cond);                                                       \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)
