| A sound program of our own that plays a script kept at the start of the sample ROM
| (0x800000), so that one program serves any score a test writes. Script words, big-endian:
|   1 ADDR.L VALUE.W           write the word to the 68000 address
|   6 ADDR.L VALUE.W           write the low byte of VALUE to the address
|   2 COUNT.W                  wait COUNT ticks of 256 samples (timer A, polled)
|   3 FROM.L TO.L WORDS.L      copy words
|   4 ADDR.L BASE.W            take one command byte from the MIDI port and write
|                              BASE | byte << 2 to the address (waits for the byte)
|   anything else              stop
| A timer B interrupt (level 1) re-keys slot 31 of the first chip with the word at KEYWORD,
| rearms timer B with the word at TIMERB and counts itself in TICKS.

        .equ    SCSP0, 0x100000
        .equ    SCIPD, 0x420
        .equ    SCIRE, 0x422
        .equ    MIBUF, 0x404
        .equ    TIMA, 0x418
        .equ    TIMB, 0x41A
        .equ    SCRIPT, 0x800000
        .equ    TICKS, 0x00F000
        .equ    KEYWORD, 0x00F004
        .equ    TIMERB, 0x00F006

        .text
        .globl  start
        .long   0x0000E000
        .long   start
        .long   0
        .long   0

start:
        move.w  #0x2700, %sr
        move.l  #timer_irq, 0x64
        clr.l   TICKS
        clr.w   KEYWORD
        clr.w   TIMERB
        move.w  #0x0000, SCSP0+TIMA
        lea     SCRIPT, %a0
        move.w  #0x2000, %sr

next:
        move.w  (%a0)+, %d0
        cmp.w   #1, %d0
        beq     op_write
        cmp.w   #2, %d0
        beq     op_wait
        cmp.w   #3, %d0
        beq     op_copy
        cmp.w   #4, %d0
        beq     op_command
        cmp.w   #6, %d0
        beq     op_byte
idle:
        bra     idle

op_write:
        move.l  (%a0)+, %a1
        move.w  (%a0)+, (%a1)
        bra     next

op_byte:
        move.l  (%a0)+, %a1
        move.w  (%a0)+, %d1
        move.b  %d1, (%a1)
        bra     next

op_copy:
        move.l  (%a0)+, %a1
        move.l  (%a0)+, %a2
        move.l  (%a0)+, %d1
1:
        move.w  (%a1)+, (%a2)+
        subq.l  #1, %d1
        bne     1b
        bra     next

| Each tick ends when timer A expires; it is rearmed at once, before the script goes on,
| so that the ticks stay 256 samples apart whatever the script does in between.
op_wait:
        move.w  (%a0)+, %d1
        beq     next
2:
        move.w  SCSP0+SCIPD, %d2
        btst    #6, %d2
        beq     2b
        move.w  #0x0000, SCSP0+TIMA
        move.w  #0x0040, SCSP0+SCIRE
        subq.w  #1, %d1
        bne     2b
        bra     next

| Waits for the chip's MIDI-input pending bit, pops one byte and clears the bit, which the
| chip sets again at once while more bytes wait.
op_command:
        move.l  (%a0)+, %a1
        move.w  (%a0)+, %d3
3:
        move.w  SCSP0+SCIPD, %d2
        btst    #3, %d2
        beq     3b
        moveq   #0, %d2
        move.b  SCSP0+MIBUF+1, %d2
        move.w  #0x0008, SCSP0+SCIRE
        lsl.w   #2, %d2
        or.w    %d3, %d2
        move.w  %d2, (%a1)
        bra     next

timer_irq:
        move.w  %d0, -(%sp)
        move.w  KEYWORD, %d0
        and.w   #0x07FF, %d0
        or.w    #0x1000, %d0
        move.w  %d0, SCSP0+0x3E0
        or.w    #0x0800, %d0
        move.w  %d0, SCSP0+0x3E0
        move.w  TIMERB, SCSP0+TIMB
        move.w  #0x0080, SCSP0+SCIRE
        addq.l  #1, TICKS
        move.w  (%sp)+, %d0
        rte
