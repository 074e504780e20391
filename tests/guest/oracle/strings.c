/* String work: length, compare, copy and concatenation of one's own,
 * reversal, number formatting and parsing in several bases, word counts,
 * a Knuth-Morris-Pratt search and a run-length encoder. */
#include "../../support/guest_rt.h"

static size_t slen(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

static int scmp(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return (unsigned char)*a - (unsigned char)*b;
}

static char* scpy(char* d, const char* s) {
  char* r = d;
  while ((*d++ = *s++)) {
  }
  return r;
}

static char* scat(char* d, const char* s) {
  scpy(d + slen(d), s);
  return d;
}

static void reverse(char* s) {
  for (size_t i = 0, j = slen(s); i + 1 < j; ++i, --j) {
    char t = s[i];
    s[i] = s[j - 1];
    s[j - 1] = t;
  }
}

static void utoa(uint64_t v, unsigned base, char* out) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  size_t n = 0;
  do {
    out[n++] = digits[v % base];
    v /= base;
  } while (v);
  out[n] = 0;
  reverse(out);
}

static int64_t parse(const char* s, unsigned base, int* ok) {
  int neg = 0;
  int64_t v = 0;
  *ok = 0;
  while (*s == ' ') ++s;
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  for (; *s; ++s) {
    unsigned d;
    if (*s >= '0' && *s <= '9') d = (unsigned)(*s - '0');
    else if (*s >= 'a' && *s <= 'z') d = (unsigned)(*s - 'a' + 10);
    else if (*s >= 'A' && *s <= 'Z') d = (unsigned)(*s - 'A' + 10);
    else return 0;
    if (d >= base) return 0;
    v = v * (int64_t)base + (int64_t)d;
    *ok = 1;
  }
  return neg ? -v : v;
}

static long kmp(const char* text, const char* pat, long* count) {
  long m = (long)slen(pat), first = -1;
  long fail[64];
  fail[0] = -1;
  for (long i = 1, k = -1; i < m; ++i) {
    while (k >= 0 && pat[k + 1] != pat[i]) k = fail[k];
    if (pat[k + 1] == pat[i]) ++k;
    fail[i] = k;
  }
  *count = 0;
  for (long i = 0, k = -1; text[i]; ++i) {
    while (k >= 0 && pat[k + 1] != text[i]) k = fail[k];
    if (pat[k + 1] == text[i]) ++k;
    if (k == m - 1) {
      if (first < 0) first = i - m + 1;
      ++*count;
      k = fail[k];
    }
  }
  return first;
}

static const char text[] =
    "It was the best of times, it was the worst of times, it was the age of wisdom, it was the age of "
    "foolishness, it was the epoch of belief, it was the epoch of incredulity, it was the season of Light, "
    "it was the season of Darkness, it was the spring of hope, it was the winter of despair.";

int guest_main(void) {
  char buf[512];
  show_dec("len", (int64_t)slen(text));
  scpy(buf, "alpha");
  scat(buf, "-beta");
  scat(buf, "-gamma");
  out_str(buf);
  out_char('\n');
  reverse(buf);
  out_str(buf);
  out_char('\n');
  show_dec("cmp1", scmp("apple", "apricot") < 0);
  show_dec("cmp2", scmp("same", "same"));
  show_dec("cmp3", scmp("zz", "z") > 0);

  static const uint64_t numbers[] = {0, 7, 255, 1000000, 0xDEADBEEFul, 0xFFFFFFFFFFFFFFFFul};
  static const unsigned bases[] = {2, 8, 10, 16, 36};
  for (unsigned i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) {
    for (unsigned b = 0; b < sizeof bases / sizeof bases[0]; ++b) {
      utoa(numbers[i], bases[b], buf);
      out_str(buf);
      out_char(b + 1 < sizeof bases / sizeof bases[0] ? ' ' : '\n');
    }
  }
  static const char* const inputs[] = {"12345", "-42", "  +7", "ff", "zz", "9x", ""};
  for (unsigned i = 0; i < sizeof inputs / sizeof inputs[0]; ++i) {
    int ok;
    int64_t v = parse(inputs[i], 16, &ok);
    out_dec(v);
    out_char(ok ? '+' : '?');
    out_char('\n');
  }

  long words = 0, letters = 0, upper = 0;
  int in_word = 0;
  for (const char* p = text; *p; ++p) {
    int alpha = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
    if (alpha) {
      ++letters;
      if (*p <= 'Z') ++upper;
      if (!in_word) ++words;
    }
    in_word = alpha;
  }
  show_dec("words", words);
  show_dec("letters", letters);
  show_dec("upper", upper);

  long count;
  show_dec("first_it_was", kmp(text, "it was", &count));
  show_dec("count_it_was", count);
  show_dec("first_of_d", kmp(text, "of D", &count));
  show_dec("count_e", (kmp(text, "e", &count), count));

  /* Run-length encoding of a constructed string. */
  char src[200], rle[400];
  size_t n = 0;
  for (int i = 0; i < 20; ++i)
    for (int k = 0; k <= i % 6; ++k) src[n++] = (char)('a' + i % 4);
  src[n] = 0;
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && src[j] == src[i]) ++j;
    rle[o++] = src[i];
    utoa(j - i, 10, rle + o);
    o += slen(rle + o);
    i = j;
  }
  rle[o] = 0;
  out_str(rle);
  out_char('\n');
  return (int)(words % 100);
}
