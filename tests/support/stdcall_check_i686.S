# int32_t spi_call_stdcall(const void* fn, const uint32_t* args, uint32_t count,
#                          int32_t* stackDelta)
#
# Pushes count 32-bit arguments (args[0] last, so it ends on top), calls fn and
# stores how far the stack pointer ended from where it stood before the
# pushes. A callee with the standard calling convention removes exactly its
# arguments, so the delta is 0; a caller-pops callee leaves -4 * count.
        .text
        .globl  _spi_call_stdcall
        .def    _spi_call_stdcall; .scl 2; .type 32; .endef
_spi_call_stdcall:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    12(%ebp), %edx
        movl    16(%ebp), %ecx
        movl    %esp, %esi
1:      testl   %ecx, %ecx
        jz      2f
        decl    %ecx
        pushl   (%edx,%ecx,4)
        jmp     1b
2:      call    *8(%ebp)
        movl    %esp, %ecx
        subl    %esi, %ecx
        movl    %esi, %esp
        movl    20(%ebp), %edx
        movl    %ecx, (%edx)
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
