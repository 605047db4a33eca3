| A sound program of our own for the sound board's 68000. It copies the first 8.5 KB of the
| sample ROM into both SCSP RAMs at 0x10000, then obeys commands from the MIDI FIFO:
|   'W' A2 A1 A0 V1 V0   writes the word V to the 68000 address A
|   'B' A2 A1 A0 V       writes the byte V to the 68000 address A
| A timer A interrupt (level 1) re-triggers slot 31 of the first chip with the word at
| KEYWORD, rearms timer A with the word at TIMERA and counts itself in TICKS.

        .equ    SCSP0, 0x100000
        .equ    SCIPD, 0x420
        .equ    SCIRE, 0x422
        .equ    MIBUF, 0x404
        .equ    TICKS, 0x00F000
        .equ    KEYWORD, 0x00F004
        .equ    TIMERA, 0x00F006

        .text
        .globl  start
        .long   0x0000E000
        .long   start
        .long   0
        .long   0

start:
        move.w  #0x2700, %sr
        lea     0x800000, %a0
        lea     0x010000, %a1
        lea     0x210000, %a2
        move.w  #0x10FF, %d0
copy:
        move.w  (%a0), (%a1)+
        move.w  (%a0)+, (%a2)+
        dbra    %d0, copy
        move.l  #timer_irq, 0x64
        clr.l   TICKS
        clr.w   KEYWORD
        clr.w   TIMERA
        move.w  #0x2000, %sr

main:
        bsr     getbyte
        cmp.b   #0x57, %d0
        beq     write_word
        cmp.b   #0x42, %d0
        beq     write_byte
        bra     main

write_word:
        bsr     address
        bsr     getbyte
        move.w  %d0, %d3
        lsl.w   #8, %d3
        bsr     getbyte
        or.b    %d0, %d3
        move.w  %d3, (%a3)
        bra     main

write_byte:
        bsr     address
        bsr     getbyte
        move.b  %d0, (%a3)
        bra     main

| Three bytes, most significant first, into a3.
address:
        bsr     getbyte
        move.l  %d0, %d2
        lsl.l   #8, %d2
        bsr     getbyte
        or.b    %d0, %d2
        lsl.l   #8, %d2
        bsr     getbyte
        or.b    %d0, %d2
        move.l  %d2, %a3
        rts

| Waits for the chip's MIDI-input pending bit, pops one byte into d0 and then clears the
| bit, which the chip sets again at once while more bytes wait.
getbyte:
        move.w  SCSP0+SCIPD, %d0
        btst    #3, %d0
        beq     getbyte
        moveq   #0, %d0
        move.b  SCSP0+MIBUF+1, %d0
        move.w  #0x0008, SCSP0+SCIRE
        rts

timer_irq:
        move.w  %d0, -(%sp)
        move.w  KEYWORD, %d0
        and.w   #0x07FF, %d0
        or.w    #0x1000, %d0
        move.w  %d0, SCSP0+0x3E0
        or.w    #0x0800, %d0
        move.w  %d0, SCSP0+0x3E0
        move.w  TIMERA, SCSP0+0x418
        move.w  #0x0040, SCSP0+SCIRE
        addq.l  #1, TICKS
        move.w  (%sp)+, %d0
        rte
