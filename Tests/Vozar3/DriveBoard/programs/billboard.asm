; Billboard test program. It reports ready, asks for the frame interrupt and shows:
;   BillDigit1  the number of frame interrupts taken
;   BillDigit2  DIP switch bank 1
;   BillDigit3  each new command byte from port 0x21
;   BillDigit5  0x55, written at every interrupt (the output reports it once)

last:     equ 0xe000
intcount: equ 0xe001

        org 0
        di
        ld sp,0x0000
        im 1
        xor a
        out (0x2e),a            ; ready
        in a,(0x20)
        out (0x23),a
        ld a,3
        out (0x28),a            ; the frame interrupt
        ei
        jr main

        defs 0x38 - $
int:    push af
        ld a,(intcount)
        inc a
        ld (intcount),a
        out (0x22),a
        ld a,0x55
        out (0x26),a
        pop af
        ei
        reti

main:   in a,(0x21)
        ld hl,last
        cp (hl)
        jr z,main
        ld (hl),a
        out (0x24),a
        jr main
