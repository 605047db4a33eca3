| Addressing modes, multiple and peripheral moves, frames, compares through memory and
| program flow on pseudo-random data; records registers, flags and the data area.
| Word and long accesses stay at even addresses, as on a real 68000.

#include "macros.inc"

        .macro REC reg
        move.l  \reg,(%a0)+
        .endm

        .macro FLAGS
        scs     (%a0)+
        svs     (%a0)+
        seq     (%a0)+
        smi     (%a0)+
        .endm

        .text
        .globl  _start
_start:
        lea     buffer,%a0
        move.l  #0x1234ABCD,%d4
        move.w  #199,%d3

loop:
        | fill the 64-byte area with fresh values
        lea     area,%a2
        moveq   #15,%d6
1:      bsr     rand
        move.l  %d4,(%a2)+
        dbra    %d6,1b
        bsr     rand
        move.l  %d4,%d5
        bsr     rand
        move.w  %d4,%d2
        and.w   #0x1F,%d2
        move.l  %d4,%d1
        and.l   #0x0E,%d1
        subq.l  #8,%d1
        lea     area+32,%a2
        lea     area+48,%a3

        move.w  4(%a2,%d1.w),%d0
        REC     %d0
        move.l  -8(%a2,%d1.l),%d0
        REC     %d0
        move.l  %d1,%a5
        move.b  -2(%a2,%a5.w),%d0
        REC     %d0
        lea     6(%a2,%d1.w),%a4
        move.l  %a4,%d0
        sub.l   %a2,%d0
        REC     %d0
        move.w  (%a2)+,%d0
        move.l  (%a2)+,%d0
        move.b  (%a2)+,%d0
        move.b  -(%a2),%d0
        move.l  %a2,%d0
        sub.l   #area,%d0
        REC     %d0

        | byte pushes and pops through A7 keep the stack word-aligned
        move.l  %sp,%d7
        move.b  %d5,-(%sp)
        move.l  %sp,%d0
        sub.l   %d7,%d0
        REC     %d0
        move.b  (%sp)+,%d0
        REC     %d0
        move.l  %sp,%d0
        sub.l   %d7,%d0
        REC     %d0

        pea     4(%a2)
        move.l  (%sp)+,%d0
        sub.l   %a2,%d0
        REC     %d0

        movem.l %d4-%d5/%a2,-(%sp)
        movem.l (%sp)+,%d0-%d1/%a5
        REC     %d0
        REC     %d1
        move.l  %a5,%d0
        sub.l   %a2,%d0
        REC     %d0
        movem.w area,%d0-%d1/%a5
        REC     %d0
        REC     %d1
        REC     %a5
        lea     area+8,%a4
        movem.w %d5/%a2,(%a4)
        movem.l 4(%a4),%d0/%d6
        REC     %d0
        REC     %d6

        movep.l 1(%a3),%d0
        REC     %d0
        movep.w %d5,3(%a3)
        movep.l %d4,-15(%a3)

        link    %a6,#-16
        move.l  %a6,%d0
        sub.l   %sp,%d0
        REC     %d0
        unlk    %a6

        lea     area,%a2
        lea     area+4,%a3
        move.w  %d2,%ccr
        cmpm.w  (%a2)+,(%a3)+
        FLAGS
        cmpm.l  (%a2)+,(%a3)+
        FLAGS
        move.w  %d2,%ccr
        addx.w  -(%a2),-(%a3)
        FLAGS
        subx.l  -(%a3),-(%a2)
        FLAGS
        move.l  %a2,%d0
        sub.l   %a3,%d0
        REC     %d0

        | memory to memory moves in mixed modes; d1 is a small even index again
        and.l   #0x0E,%d1
        subq.l  #8,%d1
        lea     area+16,%a2
        lea     area+40,%a3
        move.w  (%a2)+,(%a3)+
        move.l  2(%a2),-(%a3)
        move.b  -(%a2),5(%a3,%d1.w)
        move.l  -1(%a2),(area+60).l
        move.w  %d5,-(%a3)
        FLAGS

        | DBcc counting down until a random condition holds
        moveq   #0,%d0
        moveq   #9,%d6
        lea     area+32,%a2
2:      addq.l  #1,%d0
        tst.b   (%a2)+
        dbmi    %d6,2b
        REC     %d0
        REC     %d6

        | every condition through Bcc
        move.w  %d2,%ccr
        moveq   #0,%d0
        .irp cc,hi,ls,cc,cs,ne,eq,vc,vs,pl,mi,ge,lt,gt,le
        lsl.l   #1,%d0
        b\cc\().s 3f
        bra.s   4f
3:      addq.l  #1,%d0
4:
        .endr
        REC     %d0

        bsr.s   sub1
        jsr     sub2(%pc)
        REC     %d0

        | the data area itself
        lea     area,%a2
        moveq   #15,%d6
5:      move.l  (%a2)+,(%a0)+
        dbra    %d6,5b

        dbra    %d3,loop
        bra     finish

sub1:   move.l  (%sp),%d0
        sub.l   #_start,%d0
        REC     %d0
        rts
sub2:   moveq   #42,%d0

        rts

#include "routines.inc"

        .bss
        .even
area:
        .space  64
buffer:
        .space  0x40000
