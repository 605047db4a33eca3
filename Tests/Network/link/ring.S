# A main-board program of our own for a ring of two cabinets on the simulated net board.
# It sets up the link words a family-1 game keeps in net RAM, starts the board, asks for
# the link test until the board reports the link ready, then writes its own marker into
# its segment (slot 0 of the comm bank) and copies what the ring brings into RAM.
#
# Assembled twice: LINKID 0 (the master) and 1 (a slave), each with its own MARKER.
# Results, as big-endian words from RESULTS (0x00100000):
#   +0x00 status register 1 as last read (byte-swapped, in the high half)
#   +0x04 slot 1: the segment of the previous cabinet
#   +0x08 slot 2: this cabinet's own segment after its way round the ring
#   +0x0C 0x52494E47 once the link was ready

        .set RESULTS, 0x00100000
        .set SEGMENT, 0x40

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
        lis     r12, 0xC000             # comm RAM
        lis     r13, RESULTS@h
        li      r3, 0
        stw     r3, 0x00(r13)
        stw     r3, 0x04(r13)
        stw     r3, 0x08(r13)
        stw     r3, 0x0C(r13)
        # Link ID, end of the link area and segment size: host words, written swapped.
        lis     r3, (LINKID << 8) & 0xFFFF
        stw     r3, 0x800(r11)
        lis     r3, 0x0040
        stw     r3, 0x804(r11)
        lis     r3, (SEGMENT << 8) & 0xFFFF
        stw     r3, 0x808(r11)
        # Start the board: register 0xC0 = 1.
        lis     r3, 0x0100
        stw     r3, 0x180(r10)
wait:
        lwz     r3, 0x114(r10)          # status 1
        stw     r3, 0x00(r13)
        rlwinm  r4, r3, 16, 24, 31
        cmpwi   r4, 0x20
        beq     ready
        lis     r3, 0x00F0              # status 0 = 0xF000: the link test
        stw     r3, 0x110(r10)
        b       wait
ready:
        lis     r3, 0x5249
        ori     r3, r3, 0x4E47
        stw     r3, 0x0C(r13)
        lis     r5, MARKER@h
        ori     r5, r5, MARKER@l
relay:
        stw     r5, 0x100(r12)
        lwz     r3, 0x100+SEGMENT(r12)
        stw     r3, 0x04(r13)
        lwz     r3, 0x100+2*SEGMENT(r12)
        stw     r3, 0x08(r13)
        lwz     r3, 0x114(r10)
        stw     r3, 0x00(r13)
        b       relay

        # The image fills the top megabyte of the fixed CROM.
        .org 0xFFFFC
        .long 0
