# A main-board program of our own for the emulated net board: it copies the 68000 net
# program (netloop) into net RAM, gives the cabinet its ID, starts the board and keeps
# copying the net program's counters into RAM.
#
# Results, as big-endian words from RESULTS (0x00100000): the net RAM words 0x1000 to
# 0x100A of the net program (SENT, MATCHES, WRONG, GOOD, ID, FROM), each in the high
# half of a word as the main board reads net RAM (byte-swapped); +0x20 0x454D554C once
# the board was started.

        .set RESULTS, 0x00100000

        .section .text
        .globl _start
_start:
        .org 0x100
reset:
        b       main

        .org 0x1000
main:
        lis     r10, 0xC001             # I/O registers, register R at 2 x R
        lis     r11, 0xC002             # net RAM, byte B at 2 x B
        lis     r13, RESULTS@h
        lis     r20, program@ha
        addi    r20, r20, program@l
        li      r21, (program_end - program) / 2
        mtctr   r21
        mr      r22, r11
copy:
        # A 68000 word W is the host word W in net RAM, written byte-swapped from here.
        lhz     r3, 0(r20)
        rlwinm  r4, r3, 8, 16, 23
        rlwinm  r5, r3, 24, 24, 31
        or      r3, r4, r5
        slwi    r3, r3, 16
        stw     r3, 0(r22)
        addi    r20, r20, 2
        addi    r22, r22, 4
        bdnz    copy
        lis     r3, (CABID << 8) & 0xFFFF
        stw     r3, 0x2010(r11)         # net RAM word 0x1008: ID
        lis     r3, 0x0100
        stw     r3, 0x180(r10)          # register 0xC0 = 1: reset and start the board
        lis     r3, 0x454D
        ori     r3, r3, 0x554C
        stw     r3, 0x20(r13)
results:
        lwz     r3, 0x2000(r11)
        stw     r3, 0x00(r13)
        lwz     r3, 0x2004(r11)
        stw     r3, 0x04(r13)
        lwz     r3, 0x2008(r11)
        stw     r3, 0x08(r13)
        lwz     r3, 0x200C(r11)
        stw     r3, 0x0C(r13)
        lwz     r3, 0x2010(r11)
        stw     r3, 0x10(r13)
        lwz     r3, 0x2014(r11)
        stw     r3, 0x14(r13)
        b       results

        .balign 4
program:
        .incbin "netloop.bin"
program_end:
        .balign 4

        # The image fills the top megabyte of the fixed CROM.
        .org 0xFFFFC
        .long 0
