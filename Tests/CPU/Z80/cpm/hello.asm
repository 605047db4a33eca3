; Console output through both BDOS functions, then a jump to 0.
        org 0x100
bdos:   equ 5
start:  ld de,greeting
        ld c,9
        call bdos
        ld e,'!'
        ld c,2
        call bdos
        ld e,13
        ld c,2
        call bdos
        ld e,10
        ld c,2
        call bdos
        jp 0
        ld de,never             ; not reached
        ld c,9
        call bdos
greeting:
        db "Hello, CP/M$"
never:  db "still running$"
