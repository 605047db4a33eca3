| Integer, decimal, shift, bit and multiply/divide instructions on pseudo-random
| operands: each result and its condition codes go to the output buffer.

#include "macros.inc"

        .text
        .globl  _start
_start:
        lea     buffer,%a0
        lea     scratch,%a1
        move.l  #0x2545F491,%d4
        move.w  #255,%d3

loop:
        bsr     rand
        move.l  %d4,%d5
        bsr     rand
        move.l  %d4,%d6
        bsr     rand
        move.w  %d4,%d2
        and.w   #0x1F,%d2
        | operand flavours: whole words, sign and carry edges, small values, extremes
        move.w  %d3,%d7
        and.w   #3,%d7
        lsl.w   #2,%d7
        lea     masks,%a2
        and.l   (%a2,%d7.w),%d5
        and.l   (%a2,%d7.w),%d6
        btst    #2,%d3
        beq.s   1f
        not.l   %d5
1:

        .macro BIN insn
        move.l  %d5,%d0
        move.l  %d6,%d1
        move.w  %d2,%ccr
        \insn
        move.l  %d0,(%a0)+
        CAPTURE
        .endm

        .macro MEM insn
        move.l  %d5,(%a1)
        move.l  %d6,%d1
        move.w  %d2,%ccr
        \insn
        move.l  (%a1),(%a0)+
        CAPTURE
        .endm

        .macro SHIFT insn
        move.l  %d5,%d0
        move.l  %d6,%d1
        and.w   #63,%d1
        move.w  %d2,%ccr
        \insn
        move.l  %d0,(%a0)+
        CAPTURE
        .endm

        .macro DIV insn
        move.l  %d5,%d0
        move.l  %d6,%d1
        or.w    #0x0101,%d1
        move.w  %d2,%ccr
        \insn
        bvs.s   2f
        move.l  %d0,(%a0)+
        CAPTURE
        bra.s   3f
2:      move.l  %d0,(%a0)+
        move.l  #0x0EEEEEEE,(%a0)+
        move.w  #0xEEEE,(%a0)+
3:
        .endm

        .macro BCD insn
        move.w  %d5,%d7
        and.w   #0x7F,%d7
        lea     bcdtable,%a2
        move.b  (%a2,%d7.w),%d0
        move.w  %d6,%d7
        and.w   #0x7F,%d7
        move.b  (%a2,%d7.w),%d1
        move.w  %d2,%ccr
        \insn
        move.l  %d0,(%a0)+
        CAPTURE_CZX
        .endm

        BIN     "add.b %d1,%d0"
        BIN     "add.w %d1,%d0"
        BIN     "add.l %d1,%d0"
        BIN     "sub.b %d1,%d0"
        BIN     "sub.w %d1,%d0"
        BIN     "sub.l %d1,%d0"
        BIN     "cmp.b %d1,%d0"
        BIN     "cmp.w %d1,%d0"
        BIN     "cmp.l %d1,%d0"
        BIN     "addx.b %d1,%d0"
        BIN     "addx.w %d1,%d0"
        BIN     "addx.l %d1,%d0"
        BIN     "subx.b %d1,%d0"
        BIN     "subx.w %d1,%d0"
        BIN     "subx.l %d1,%d0"
        BIN     "and.b %d1,%d0"
        BIN     "and.w %d1,%d0"
        BIN     "and.l %d1,%d0"
        BIN     "or.b %d1,%d0"
        BIN     "or.w %d1,%d0"
        BIN     "or.l %d1,%d0"
        BIN     "eor.b %d1,%d0"
        BIN     "eor.w %d1,%d0"
        BIN     "eor.l %d1,%d0"
        BIN     "neg.b %d0"
        BIN     "neg.w %d0"
        BIN     "neg.l %d0"
        BIN     "negx.b %d0"
        BIN     "negx.w %d0"
        BIN     "negx.l %d0"
        BIN     "not.b %d0"
        BIN     "not.w %d0"
        BIN     "not.l %d0"
        BIN     "clr.b %d0"
        BIN     "clr.w %d0"
        BIN     "clr.l %d0"
        BIN     "tst.b %d0"
        BIN     "tst.w %d0"
        BIN     "tst.l %d0"
        BIN     "ext.w %d0"
        BIN     "ext.l %d0"
        BIN     "swap %d0"
        BIN     "cmpa.w %d1,%a2; sne %d0"
        BIN     "move.l %d0,%a3; adda.w %d1,%a3; move.l %a3,%d0"
        BIN     "move.l %d0,%a3; suba.l %d1,%a3; move.l %a3,%d0"
        BIN     "addi.b #0x81,%d0"
        BIN     "subi.w #0x7fff,%d0"
        BIN     "cmpi.l #0x80000000,%d0"
        BIN     "andi.w #0xf0f0,%d0"
        BIN     "ori.b #0x80,%d0"
        BIN     "eori.l #0xffff0000,%d0"
        BIN     "addq.b #1,%d0"
        BIN     "addq.w #8,%d0"
        BIN     "subq.l #1,%d0"
        BIN     "subq.b #3,%d0"
        BIN     "mulu.w %d1,%d0"
        BIN     "muls.w %d1,%d0"
        DIV     "divu.w %d1,%d0"
        DIV     "divs.w %d1,%d0"
        BCD     "abcd %d1,%d0"
        BCD     "sbcd %d1,%d0"
        BCD     "nbcd %d0"
        BIN     "btst %d1,%d0"
        BIN     "bchg %d1,%d0"
        BIN     "bclr %d1,%d0"
        BIN     "bset %d1,%d0"
        BIN     "bchg #13,%d0"
        BIN     "tas %d0"
        BIN     "andi.b #0x0b,%ccr"
        BIN     "ori.b #0x14,%ccr"
        BIN     "eori.b #0x1f,%ccr"
        BIN     "move.w %d1,%ccr"
        SHIFT   "asl.b %d1,%d0"
        SHIFT   "asl.w %d1,%d0"
        SHIFT   "asl.l %d1,%d0"
        SHIFT   "asr.b %d1,%d0"
        SHIFT   "asr.w %d1,%d0"
        SHIFT   "asr.l %d1,%d0"
        SHIFT   "lsl.b %d1,%d0"
        SHIFT   "lsl.w %d1,%d0"
        SHIFT   "lsl.l %d1,%d0"
        SHIFT   "lsr.b %d1,%d0"
        SHIFT   "lsr.w %d1,%d0"
        SHIFT   "lsr.l %d1,%d0"
        SHIFT   "rol.b %d1,%d0"
        SHIFT   "rol.w %d1,%d0"
        SHIFT   "rol.l %d1,%d0"
        SHIFT   "ror.b %d1,%d0"
        SHIFT   "ror.w %d1,%d0"
        SHIFT   "ror.l %d1,%d0"
        SHIFT   "roxl.b %d1,%d0"
        SHIFT   "roxl.w %d1,%d0"
        SHIFT   "roxl.l %d1,%d0"
        SHIFT   "roxr.b %d1,%d0"
        SHIFT   "roxr.w %d1,%d0"
        SHIFT   "roxr.l %d1,%d0"
        BIN     "asl.b #1,%d0"
        BIN     "asl.w #7,%d0"
        BIN     "asl.b #8,%d0"
        BIN     "asr.l #8,%d0"
        BIN     "lsr.w #3,%d0"
        BIN     "roxr.b #1,%d0"
        BIN     "rol.l #5,%d0"
        MEM     "add.w %d1,(%a1)"
        MEM     "sub.b %d1,(%a1)"
        MEM     "and.l %d1,(%a1)"
        MEM     "or.w %d1,(%a1)"
        MEM     "eor.b %d1,(%a1)"
        MEM     "neg.l (%a1)"
        MEM     "negx.w (%a1)"
        MEM     "not.b (%a1)"
        MEM     "addq.w #5,(%a1)"
        MEM     "subi.l #0x12345,(%a1)"
        MEM     "asl.w (%a1)"
        MEM     "asr.w (%a1)"
        | qemu-m68k tells logical from arithmetic memory shifts by opcode bit 3 (an EA
        | bit), so the logical ones use a mode whose bit 3 is set and vice versa.
        MEM     "lsr.w 2(%a1)"
        MEM     "lsl.w 2(%a1)"
        MEM     "roxl.w (%a1)"
        MEM     "ror.w (%a1)"
        MEM     "bchg %d1,(%a1)"
        MEM     "bset #3,1(%a1)"
        MEM     "tas 2(%a1)"
        MEM     "clr.w 2(%a1)"

        dbra    %d3,loop
        bra     finish

#include "routines.inc"

        .data
        .even
masks:
        .long   0xffffffff, 0x800080ff, 0x0000000f, 0x80000001
bcdtable:
        .byte 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15
        .byte 0x16, 0x17, 0x18, 0x19, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x30, 0x31
        .byte 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47
        .byte 0x48, 0x49, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x60, 0x61, 0x62, 0x63
        .byte 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79
        .byte 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95
        .byte 0x96, 0x97, 0x98, 0x99, 0x99, 0x00, 0x01, 0x09, 0x10, 0x90, 0x98, 0x50, 0x49, 0x51, 0x19, 0x91
        .byte 0x88, 0x11, 0x55, 0x45, 0x99, 0x00, 0x01, 0x02, 0x98, 0x97, 0x80, 0x20, 0x79, 0x21, 0x70, 0x30

        .bss
        .even
scratch:
        .space  16
buffer:
        .space  0x80000
