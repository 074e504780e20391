/* A raw "kernel" for the boot-block and Plan 9 loaders: linked low, copied
 * out of its ELF file with objcopy -O binary, entered at _start (the first
 * code of the image) with nothing but a stack. It prints one line through
 * call-through code 0 (console write) and stops the run with code 31. */
static const char message[] = "raw kernel says hello\n";

__attribute__((section(".text.start"))) void _start(void) {
  register long r3 __asm__("r3") = 0;
  register long r4 __asm__("r4") = (long)message;
  register long r5 __asm__("r5") = sizeof message - 1;
  register long r6 __asm__("r6") = 0;
  __asm__ volatile(".long 0x000EAEB0" : "+r"(r3) : "r"(r4), "r"(r5), "r"(r6) : "memory");
  r3 = 31;
  __asm__ volatile(".long 0x000EAEB0" : "+r"(r3) : : "memory");
  for (;;) {
  }
}
