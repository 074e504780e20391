/* Transaction identifiers: the number of one bus, device or DMA transaction
 * of the simulated machine and of the pieces it is split into (a DMA
 * command into bus requests, a request into beats), two levels deep.
 *
 * A TRID is 80 bytes, copied and stored by value; the layout is also the
 * form it travels in inside Transaction records of the event stream, so it
 * must not change. A program outside the simulator uses this header and
 * libtrans_id.a and nothing else. Plain C, callable from C++.
 *
 * A violated precondition is a programming error: the library stops the
 * program with an assertion that names the condition. */
#ifndef PELLHARNE_TRANS_ID_H
#define PELLHARNE_TRANS_ID_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TRID_DESC_SIZE 31      /* at most 30 characters and the NUL */
#define TRID_FRAG_DESC_SIZE 16 /* at most 15 characters and the NUL */
#define TRID_LEVELS 2          /* fragment levels below the major */
#define TRID_NO_FRAG 0xFFFF    /* a fragment id that names nothing */

/* One fragment level: its id and its description (18 bytes, no padding). */
typedef struct TRID_Frag {
  uint16_t id;
  char desc[TRID_FRAG_DESC_SIZE];
} TRID_Frag;

/* For an identifier at level L the first L slots hold the fragment ids of
 * its path (its own is that of slot L - 1); slot L (when L < 2) is the
 * counter its children take their ids from, TRID_NO_FRAG while it has none. */
typedef struct TRID {
  int64_t major; /* from the process's counter; -1: invalid */
  char desc[TRID_DESC_SIZE];
  uint8_t done;
  uint32_t level; /* 0, 1 or 2 */
  TRID_Frag frag[TRID_LEVELS];
} TRID;

/* A fresh identifier: the next major number of the process (the first is
 * 0; the counter is never reset), the description (null: none), level 0,
 * not done, no children. */
void TRID_Initialize(TRID* t, const char* desc);
/* At most 30 characters of the text; null empties the description. */
void TRID_SetDesc(TRID* t, const char* desc);
/* The id and description (at most 15 characters) of the identifier's own
 * fragment; it must have one (level above 0). */
void TRID_SetFrag(TRID* t, uint16_t id, const char* desc);
void TRID_SetFragDesc(TRID* t, const char* desc);
/* The own fragment's description into desc (at most n bytes, always ended). */
char* TRID_GetFragDesc(const TRID* t, char* desc, uint32_t n);
/* A child of tp, one level deeper (tp below level 2): tp's child counter
 * moves on (the first child gets 0, after 0xFFFE comes 0xFFFF, then 0), the
 * whole of tp is copied into t and t's own fragment gets the description. */
void TRID_NewFrag(TRID* tp, TRID* t, const char* desc);
/* The own fragment's id; TRID_NO_FRAG at level 0. */
uint16_t TRID_GetFragID(const TRID* t);
uint32_t TRID_GetBranchLevel(const TRID* t);
/* Whether a child was made from t (never at level 2). */
int TRID_IsFragmented(const TRID* t);
/* Forgets the children: the slots from t's level on are cleared. */
void TRID_DeleteAllBranches(TRID* t);
void TRID_Invalidate(TRID* t);
int TRID_IsValid(const TRID* t);
int64_t TRID_GetMajor(const TRID* t);
void TRID_SetDone(TRID* t, int flag);
int TRID_IsDone(const TRID* t);
void TRID_Copy(TRID* dst, const TRID* src);
/* Depth 0: same major, same level, same fragment ids. Depth d > 0: same
 * major and the first min(levels, d - 1) fragment ids; when that is less
 * than d - 1 the levels must be equal too. */
int TRID_Match(const TRID* t1, const TRID* t2, uint32_t depth);
/* Strict order: majors as unsigned numbers (an invalid identifier last),
 * then the fragment ids level by level, a shorter path first. */
int TRID_LessThan(const TRID* t1, const TRID* t2);
/* "17", "17.1.0", "?" for an invalid major, ".?" for a fragment without
 * id; cut at the buffer's end, always ended within it. */
void TRID_ToString(const TRID* t, char* s, uint32_t len);
/* The description and the fragments' descriptions joined by sep, "?" for
 * an empty one. Cut and ended as TRID_ToString. */
void TRID_DescToString(const TRID* t, char* s, uint32_t len, char sep);
/* Parses the text form: the leading number is the major, up to two further
 * numbers (after any run of other characters) the fragment ids; the
 * descriptions and the done flag are left as they were. */
void TRID_FromString(TRID* t, const char* s);
/* "%s [%s]": the text form and the description path joined by '.'. */
void TRID_Print(FILE* fp, const TRID* t);

#ifdef __cplusplus
}
#endif

#endif
