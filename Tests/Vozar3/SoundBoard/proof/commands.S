# A main-board program of our own that sends the sound board its command bytes: each byte of
# COMMANDS goes to the sound port (0xF0080000) in order, then the processor idles. The sound
# program's script reads them back (the first starts the script; the others set the pitches
# of three tones: sound_proof.py holds the same list).

        .set SOUND_PORT, 0xF0080000

        .section .text
        .globl _start
_start:
        .org 0x100
reset:
        b       main

        .org 0x1000
main:
        lis     r4, SOUND_PORT@h
        lis     r5, commands@h
        ori     r5, r5, commands@l
        li      r6, 4                   # the bytes at commands
        mtctr   r6
1:      lbz     r3, 0(r5)
        stb     r3, 0(r4)
        eieio
        addi    r5, r5, 1
        bdnz    1b
2:      b       2b

commands:
        .byte   0x01, 0x40, 0xA5, 0xFF

        # The image fills the top megabyte of the fixed CROM.
        .org 0xFFFFC
        .long 0
