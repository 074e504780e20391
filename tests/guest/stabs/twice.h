/* Code of an included file: its lines are another file's in the stab
 * entries (N_SOL). */
static inline int twice(int x) {
  int y = x + x;
  return y;
}
