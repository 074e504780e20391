/* A shared object that exports none of the trace consumer's names. */
int nameless_answer(void) { return 42; }
