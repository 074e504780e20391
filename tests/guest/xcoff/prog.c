/* A stand-alone program for the XCOFF loader tests, built freestanding for
 * 32-bit (-m32 -fpic) and 64-bit (-mabi=elfv1) images. The C library
 * routines it calls are the loader's invop services; strlen is not one of
 * them. The first argument picks what it does. */
int printf(const char* format, ...);
int sprintf(char* out, const char* format, ...);
int snprintf(char* out, unsigned long n, const char* format, ...);
void* malloc(unsigned long n);
void* calloc(unsigned long n, unsigned long size);
void free(void* p);
void exit(int status);
unsigned long strlen(const char* s);

/* Absolute addresses in data: relocated by the loader. */
static const char* const greetings[] = {"hello", "from", "xcoff"};
int counter = 40;
int zeroed[8];

static int same(const char* a, const char* b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}

int main(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "";
  if (same(what, "args")) {
    printf("argc=%d\n", argc);
    for (int i = 0; i < argc; i++) printf("argv[%d]=%s\n", i, argv[i]);
  } else if (same(what, "data")) {
    counter += 2;
    printf("%s %s %s %d %d\n", greetings[0], greetings[1], greetings[2], counter, zeroed[3]);
  } else if (same(what, "heap")) {
    char* a = malloc(1);
    char* b = malloc(1);
    int* c = calloc(4, sizeof(int));
    free(a);
    printf("malloc %d calloc %d %d\n", (int)(b - a), c[0] + c[1] + c[2] + c[3], (int)((unsigned long)c & 15));
  } else if (same(what, "format")) {
    char buffer[64];
    sprintf(buffer, "[%s|%5d|%-4x]", "ab", 42, 255);
    printf("%s\n", buffer);
    snprintf(buffer, 6, "%s", "truncated");
    printf("<%s>\n", buffer);
  } else if (same(what, "exit")) {
    printf("exiting\n");
    exit(3);
    printf("not reached\n");
  } else if (same(what, "strlen")) {
    printf("length %d\n", (int)strlen(what));
  }
  return 0;
}
