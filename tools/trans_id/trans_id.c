/* Transaction identifiers (see trans_id.h). */
#include "trans_id.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

/* The conditions are checked in every build (NDEBUG or not) and named as
 * written after macro expansion, so a null-pointer test reads
 * "t != ((void *)0)". */
#define TRID_TEXT_(x) #x
#define TRID_TEXT(x) TRID_TEXT_(x)
/* An expression rather than a statement, so it can stand wherever a call can. The file, line and
   function are those of the caller, because the macro expands there. */
#define TRID_REQUIRE(cond) ((cond) ? (void)0 : Failed(TRID_TEXT(cond), __FILE__, __LINE__, __func__))

static void Failed(const char* condition, const char* file, int line, const char* function) {
  fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, condition);
  fflush(stderr);
  abort();
}

_Static_assert(sizeof(TRID_Frag) == 18, "a fragment slot is 18 bytes");
_Static_assert(sizeof(TRID) == 80, "a TRID is 80 bytes");
/* The fields add up without padding: 8 + 31 + 1 + 4 + 2 * 18 = 80. A new or resized field stops
   the build here instead of shifting what other programs read. */
_Static_assert(offsetof(TRID, desc) == 8 && offsetof(TRID, done) == 39 && offsetof(TRID, level) == 40 &&
                   offsetof(TRID, frag) == 44,
               "the TRID layout is a wire format");

/* The process's major counter: not locked, the simulation has one thread. */
static uint64_t trid_next_major = 0;

/* An identifier read from elsewhere (an event record) may claim any level;
 * every walk over its slots stops at the slots there are. */
static uint32_t Levels(const TRID* t) { return t->level < TRID_LEVELS ? t->level : TRID_LEVELS; }

/* Fills the whole field with zeros before copying, so no bytes of a longer earlier text stay
   behind the new one. A null source clears the first byte only. The source must not lie inside the
   target, since the memset would erase it first; strnlen keeps the read within size - 1 bytes of
   it. */
static void Copy_Text(char* to, size_t size, const char* from) {
  if (!from) {
    to[0] = '\0';
    return;
  }
  memset(to, 0, size);
  memcpy(to, from, strnlen(from, size - 1));
}

/* Text written into a caller's buffer: cut at its end, always ended. */
typedef struct Out {
  char* s;
  uint32_t len;
  uint32_t at;
} Out;

/* Needs len above 0. The index stops at len - 1, which leaves room for the NUL: with len 4, "17.1"
   becomes "17." and later calls add nothing. */
static void Put(Out* o, const char* text) {
  while (*text && o->at + 1 < o->len) o->s[o->at++] = *text++;
  o->s[o->at] = '\0';
  o->s[o->len - 1] = '\0';
}

static void Put_Char(Out* o, char c) {
  char text[2] = {c, '\0'};
  Put(o, text);
}

/* 24 bytes hold the longest 64-bit value, 20 characters with its sign, and the NUL. */
static void Put_Number(Out* o, long long value) {
  char text[24];
  snprintf(text, sizeof text, "%lld", value);
  Put(o, text);
}

void TRID_Initialize(TRID* t, const char* desc) {
  TRID_REQUIRE(t != NULL);
  t->major = (int64_t)trid_next_major++;
  t->done = 0;
  t->level = 0;
  TRID_SetDesc(t, desc);
  /* Relies on the level being 0 by now: the clearing starts at the slot of the current level, so
     both slots are reset. */
  TRID_DeleteAllBranches(t);
}

void TRID_SetDesc(TRID* t, const char* desc) {
  TRID_REQUIRE(t != NULL);
  Copy_Text(t->desc, sizeof t->desc, desc);
}

void TRID_SetFrag(TRID* t, uint16_t id, const char* desc) {
  TRID_REQUIRE(t != NULL);
  TRID_REQUIRE(t->level > 0);
  /* The own slot is found through the clamped level, so an identifier that claims level 7 changes
     slot 1 and nothing behind the array. */
  t->frag[Levels(t) - 1].id = id;
  TRID_SetFragDesc(t, desc);
}

void TRID_SetFragDesc(TRID* t, const char* desc) {
  TRID_REQUIRE(t != NULL);
  TRID_REQUIRE(t->level > 0);
  TRID_Frag* own = &t->frag[Levels(t) - 1];
  Copy_Text(own->desc, sizeof own->desc, desc);
}

char* TRID_GetFragDesc(const TRID* t, char* desc, uint32_t n) {
  TRID_REQUIRE(t != NULL);
  TRID_REQUIRE(t->level > 0);
  TRID_REQUIRE(desc != NULL);
  TRID_REQUIRE(n != 0);
  const TRID_Frag* own = &t->frag[Levels(t) - 1];
  size_t i = 0;
  /* Stops at the caller's room, at the end of the field or at a NUL, whichever comes first, as a
     stored description may lack its NUL. */
  for (; i + 1 < n && i < sizeof own->desc && own->desc[i]; ++i) desc[i] = own->desc[i];
  desc[i] = '\0';
  desc[n - 1] = '\0';
  return desc;
}

void TRID_NewFrag(TRID* tp, TRID* t, const char* desc) {
  TRID_REQUIRE(tp != NULL);
  TRID_REQUIRE(t != NULL);
  TRID_REQUIRE(tp->level < 2);
  const uint32_t level = tp->level;
  TRID_Frag* counter = &tp->frag[level];
  /* The counter moves before the copy below, so the child finds its own id already in its last
     slot. For a parent 17 without children, slot 0 goes from TRID_NO_FRAG to 0 and the child reads
     17.0; the next one is 17.1. */
  counter->id = counter->id == TRID_NO_FRAG ? 0 : (uint16_t)(counter->id + 1);
  /* With t equal to tp the identifier itself goes one level down, and no separate parent remains. */
  if (t != tp) memcpy(t, tp, sizeof *t);
  t->level = level + 1;
  TRID_SetFragDesc(t, desc);
}

uint16_t TRID_GetFragID(const TRID* t) {
  TRID_REQUIRE(t != NULL);
  return t->level == 0 ? TRID_NO_FRAG : t->frag[Levels(t) - 1].id;
}

uint32_t TRID_GetBranchLevel(const TRID* t) {
  TRID_REQUIRE(t != NULL);
  /* The level as stored, without the clamp that the walks over the slots use. */
  return t->level;
}

int TRID_IsFragmented(const TRID* t) {
  TRID_REQUIRE(t != NULL);
  return t->level < TRID_LEVELS && t->frag[t->level].id != TRID_NO_FRAG;
}

void TRID_DeleteAllBranches(TRID* t) {
  TRID_REQUIRE(t != NULL);
  for (uint32_t i = Levels(t); i < TRID_LEVELS; ++i) {
    t->frag[i].id = TRID_NO_FRAG;
    t->frag[i].desc[0] = '\0';
  }
}

void TRID_Invalidate(TRID* t) {
  TRID_REQUIRE(t != NULL);
  t->major = -1;
  t->desc[0] = '\0';
  t->done = 0;
  /* Must come before the clearing below, which would otherwise keep the slots under the old level. */
  t->level = 0;
  TRID_DeleteAllBranches(t);
}

int TRID_IsValid(const TRID* t) {
  TRID_REQUIRE(t != NULL);
  return t->major != -1;
}

int64_t TRID_GetMajor(const TRID* t) {
  TRID_REQUIRE(t != NULL);
  return t->major;
}

void TRID_SetDone(TRID* t, int flag) {
  TRID_REQUIRE(t != NULL);
  t->done = flag != 0;
}

int TRID_IsDone(const TRID* t) {
  TRID_REQUIRE(t != NULL);
  return t->done != 0;
}

void TRID_Copy(TRID* dst, const TRID* src) {
  TRID_REQUIRE(dst != NULL);
  TRID_REQUIRE(src != NULL);
  /* memmove, so that copying an identifier onto itself is defined. */
  memmove(dst, src, sizeof *dst);
}

int TRID_Match(const TRID* t1, const TRID* t2, uint32_t depth) {
  TRID_REQUIRE(t1 != NULL);
  TRID_REQUIRE(t2 != NULL);
  if (t1->major != t2->major) return 0;
  uint32_t n;
  if (depth == 0) {
    if (t1->level != t2->level) return 0;
    n = Levels(t1);
  } else {
    n = Levels(t1) < Levels(t2) ? Levels(t1) : Levels(t2);
    if (depth - 1 < n) n = depth - 1;
    /* Both paths were too short for the depth asked. With depth 3, 17.1 and 17.1.0 share one level
       where two are wanted, so they differ; with depth 2 the same pair matches on its first id. */
    if (n < depth - 1 && t1->level != t2->level) return 0;
  }
  for (uint32_t i = 0; i < n; ++i)
    if (t1->frag[i].id != t2->frag[i].id) return 0;
  return 1;
}

int TRID_LessThan(const TRID* t1, const TRID* t2) {
  TRID_REQUIRE(t1 != NULL);
  TRID_REQUIRE(t2 != NULL);
  /* As an unsigned number the invalid major -1 is the largest value there is, which sorts it
     behind the others. */
  const uint64_t m1 = (uint64_t)t1->major, m2 = (uint64_t)t2->major;
  if (m1 != m2) return m1 < m2;
  const uint32_t l1 = Levels(t1), l2 = Levels(t2);
  for (uint32_t i = 0; i < l1 && i < l2; ++i)
    if (t1->frag[i].id != t2->frag[i].id) return t1->frag[i].id < t2->frag[i].id;
  return l1 < l2;
}

void TRID_ToString(const TRID* t, char* s, uint32_t len) {
  TRID_REQUIRE(t != NULL);
  TRID_REQUIRE(s != NULL);
  TRID_REQUIRE(len != 0);
  Out o = {s, len, 0};
  Put(&o, "");
  if (t->major == -1)
    Put(&o, "?");
  else
    Put_Number(&o, (long long)t->major);
  for (uint32_t i = 0; i < Levels(t); ++i) {
    if (t->frag[i].id == TRID_NO_FRAG) {
      Put(&o, ".?");
    } else {
      Put(&o, ".");
      Put_Number(&o, t->frag[i].id);
    }
  }
}

void TRID_DescToString(const TRID* t, char* s, uint32_t len, char sep) {
  TRID_REQUIRE(t != NULL);
  TRID_REQUIRE(s != NULL);
  TRID_REQUIRE(len != 0);
  /* Sized for the longer of the two kinds of text, the identifier's 31 bytes and a NUL; a
     fragment's 16 bytes fit as well. */
  Out o = {s, len, 0};
  /* The texts as stored, even without their NUL. */
  char text[TRID_DESC_SIZE + 1];
  memcpy(text, t->desc, sizeof t->desc);
  text[sizeof t->desc] = '\0';
  Put(&o, text[0] ? text : "?");
  for (uint32_t i = 0; i < Levels(t); ++i) {
    memcpy(text, t->frag[i].desc, sizeof t->frag[i].desc);
    text[sizeof t->frag[i].desc] = '\0';
    Put_Char(&o, sep);
    Put(&o, text[0] ? text : "?");
  }
}

static int Is_Digit(char c) { return c >= '0' && c <= '9'; }

void TRID_FromString(TRID* t, const char* s) {
  TRID_REQUIRE(t != NULL);
  TRID_REQUIRE(s != NULL);
  uint64_t major = 0;
  while (Is_Digit(*s)) major = major * 10 + (uint64_t)(*s++ - '0');
  t->major = (int64_t)major;
  t->level = 0;
  /* Each turn skips to the next digit and reads one id. "17.1.0" gives major 17, ids 1 and 0 and
     level 2; "17.1" gives level 1, and the second turn marks slot 1 as a counter without children. */
  for (int k = 0; k < TRID_LEVELS; ++k) {
    while (*s && !Is_Digit(*s)) ++s;
    if (!*s) {
      t->frag[t->level].id = TRID_NO_FRAG;
      continue;
    }
    uint32_t id = 0;
    while (Is_Digit(*s)) id = id * 10 + (uint32_t)(*s++ - '0');
    t->frag[t->level].id = (uint16_t)id;
    t->level++;
  }
}

void TRID_Print(FILE* fp, const TRID* t) {
  TRID_REQUIRE(fp != NULL);
  TRID_REQUIRE(t != NULL);
  char id[256], path[256];
  TRID_ToString(t, id, sizeof id);
  TRID_DescToString(t, path, sizeof path, '.');
  fprintf(fp, "%s [%s]", id, path);
}
