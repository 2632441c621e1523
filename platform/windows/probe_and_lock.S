// MmProbeAndLockPages reports failure by raising an exception, and the
// compiler has no structured exception handling. This routine is the
// guarded call written out by hand: its unwind data names the kernel's C
// language handler with a scope table of one guarded range, so an exception
// raised inside the call resumes at .Lraised and the routine returns 0.
//
//   unsigned char ProbeAndLockPagesGuarded(PMDL mdl, KPROCESSOR_MODE mode, LOCK_OPERATION operation);
//   returns 1 when the pages are locked, 0 when locking raised.

        .text
        .p2align 4
        .globl  ProbeAndLockPagesGuarded
        .def    ProbeAndLockPagesGuarded; .scl 2; .type 32; .endef
        .seh_proc ProbeAndLockPagesGuarded
ProbeAndLockPagesGuarded:
        subq    $40, %rsp               // home space for the callee, 16-byte alignment
        .seh_stackalloc 40
        .seh_endprologue
.Lguarded_begin:
        call    *__imp_MmProbeAndLockPages(%rip)   // arguments are passed through unchanged
        nop                             // the return address stays inside the guarded range
.Lguarded_end:
        movl    $1, %eax
        addq    $40, %rsp
        ret
.Lraised:
        xorl    %eax, %eax
        addq    $40, %rsp
        ret
        .seh_handler __C_specific_handler, @except
        .seh_handlerdata
        .long   1                       // one scope record
        .rva    .Lguarded_begin         // guarded range start
        .rva    .Lguarded_end           // guarded range end (exclusive)
        .rva    ProbeAndLockFilter      // exception filter
        .rva    .Lraised                // where execution resumes
        .text
        .seh_endproc

// The filter: every exception raised by the probe is handled here
// (EXCEPTION_EXECUTE_HANDLER). A leaf routine with no stack use, so it needs
// no unwind data.
        .p2align 4
        .def    ProbeAndLockFilter; .scl 3; .type 32; .endef
ProbeAndLockFilter:
        movl    $1, %eax
        ret
