| DSB2 test program: every command byte (a level-1 interrupt) goes straight to the
| MPEG command port; the 1 kHz timer (level 2) counts its ticks in RAM.

        .text
        .org 0
        .long 0x00F20000                | initial stack: the top of RAM
        .long start
        .org 0x64
        .long command                   | level-1 autovector
        .long timer                     | level-2 autovector

        .org 0x400
start:
        move.w  #0x2000,%sr
idle:   bra.s   idle

command:
        move.b  0xC00001,0xE00003
        rte

timer:
        addq.l  #1,0xF00000
        rte
