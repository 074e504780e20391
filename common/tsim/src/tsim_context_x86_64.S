// Context switching of kernel jobs on x86-64 (System V ABI).
//
// A context holds what a call must preserve: the stack pointer, the address
// the save returns to, rbx, rbp, r12-r15, the SSE control/status word and the
// x87 control word. Everything else is caller-saved, so a switch made inside
// a function call needs nothing more. No signal mask is touched: switching
// costs no system call.
//
// Layout of tsim_context (see tsim.h):
//   0 rsp, 8 rip, 16 rbx, 24 rbp, 32 r12, 40 r13, 48 r14, 56 r15,
//   64 mxcsr (32 bits), 68 x87 control word (16 bits)

#define CTX_RSP 0
#define CTX_RIP 8
#define CTX_RBX 16
#define CTX_RBP 24
#define CTX_R12 32
#define CTX_R13 40
#define CTX_R14 48
#define CTX_R15 56
#define CTX_MXCSR 64
#define CTX_FPUCW 68

        .text

// The callee-saved registers and the floating-point control words, stored
// into or loaded from the context at \ctx.
.macro SAVE_CALLEE_SAVED ctx
        movq    %rbx, CTX_RBX(\ctx)
        movq    %rbp, CTX_RBP(\ctx)
        movq    %r12, CTX_R12(\ctx)
        movq    %r13, CTX_R13(\ctx)
        movq    %r14, CTX_R14(\ctx)
        movq    %r15, CTX_R15(\ctx)
        stmxcsr CTX_MXCSR(\ctx)
        fnstcw  CTX_FPUCW(\ctx)
.endm

.macro LOAD_INTEGER ctx
        movq    CTX_RBX(\ctx), %rbx
        movq    CTX_RBP(\ctx), %rbp
        movq    CTX_R12(\ctx), %r12
        movq    CTX_R13(\ctx), %r13
        movq    CTX_R14(\ctx), %r14
        movq    CTX_R15(\ctx), %r15
.endm

.macro LOAD_CALLEE_SAVED ctx
        LOAD_INTEGER \ctx
        ldmxcsr CTX_MXCSR(\ctx)
        fldcw   CTX_FPUCW(\ctx)
.endm

// long tsim_setjmp(tsim_context* c): saves the caller's context; 0 now, the
// restorer's value later.
        .globl  tsim_setjmp
        .type   tsim_setjmp, @function
        .p2align 4
tsim_setjmp:
        .cfi_startproc
        movq    (%rsp), %rax
        leaq    8(%rsp), %rdx
        movq    %rdx, CTX_RSP(%rdi)
        movq    %rax, CTX_RIP(%rdi)
        SAVE_CALLEE_SAVED %rdi
        xorl    %eax, %eax
        ret
        .cfi_endproc
        .size   tsim_setjmp, .-tsim_setjmp

// void tsim_longjmp(tsim_context* c, long value): makes the save of c return
// the value.
        .globl  tsim_longjmp
        .type   tsim_longjmp, @function
        .p2align 4
tsim_longjmp:
        .cfi_startproc
        LOAD_CALLEE_SAVED %rdi
        movq    CTX_RSP(%rdi), %rsp
        movq    %rsi, %rax
        jmp     *CTX_RIP(%rdi)
        .cfi_endproc
        .size   tsim_longjmp, .-tsim_longjmp

// long tsim_context_swap(tsim_context* save, tsim_context* resume, long value):
// saves the caller into `save` and resumes `resume` with the value; returns
// when `save` is resumed, with that restorer's value.
        .globl  tsim_context_swap
        .type   tsim_context_swap, @function
        .p2align 4
tsim_context_swap:
        .cfi_startproc
        movq    (%rsp), %rax
        leaq    8(%rsp), %rcx
        movq    %rcx, CTX_RSP(%rdi)
        movq    %rax, CTX_RIP(%rdi)
        SAVE_CALLEE_SAVED %rdi
        LOAD_INTEGER %rsi
        // Loading a control word costs far more than comparing it, and the
        // jobs' words are almost always the same.
        movl    CTX_MXCSR(%rsi), %eax
        cmpl    CTX_MXCSR(%rdi), %eax
        je      1f
        ldmxcsr CTX_MXCSR(%rsi)
1:      movzwl  CTX_FPUCW(%rsi), %eax
        cmpw    CTX_FPUCW(%rdi), %ax
        je      2f
        fldcw   CTX_FPUCW(%rsi)
2:      movq    CTX_RSP(%rsi), %rsp
        movq    %rdx, %rax
        jmp     *CTX_RIP(%rsi)
        .cfi_endproc
        .size   tsim_context_swap, .-tsim_context_swap

// void tsim_context_prepare(tsim_context* c, void* stack_top): a first
// context that enters tsim_job_start on the given (16-byte aligned) stack,
// with the caller's floating-point control words.
        .globl  tsim_context_prepare
        .type   tsim_context_prepare, @function
        .p2align 4
tsim_context_prepare:
        .cfi_startproc
        movq    %rsi, CTX_RSP(%rdi)
        leaq    tsim_job_start(%rip), %rax
        movq    %rax, CTX_RIP(%rdi)
        xorl    %eax, %eax
        movq    %rax, CTX_RBX(%rdi)
        movq    %rax, CTX_RBP(%rdi)
        movq    %rax, CTX_R12(%rdi)
        movq    %rax, CTX_R13(%rdi)
        movq    %rax, CTX_R14(%rdi)
        movq    %rax, CTX_R15(%rdi)
        stmxcsr CTX_MXCSR(%rdi)
        fnstcw  CTX_FPUCW(%rdi)
        ret
        .cfi_endproc
        .size   tsim_context_prepare, .-tsim_context_prepare

// The bottom frame of every job: the return address is undefined, so
// debuggers and unwinders stop here.
        .type   tsim_job_start, @function
        .p2align 4
tsim_job_start:
        .cfi_startproc
        .cfi_undefined rip
        xorl    %ebp, %ebp
        call    real_job_entry@PLT
        ud2
        .cfi_endproc
        .size   tsim_job_start, .-tsim_job_start

        .section .note.GNU-stack,"",@progbits
