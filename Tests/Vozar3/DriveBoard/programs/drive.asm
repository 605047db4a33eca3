; Drive-board test program for the wheel and joystick boards. It runs the counter/timer's
; channel 1 at 488 Hz and counts its NMIs, and takes each new command byte from port 0x28:
;   01 xx  write xx to the motor command port 0x2E
;   02 xx  write xx to motor data port 0x2A (data A on the joystick)
;   03 xx  write xx to motor data port 0x2D (data B on the joystick)
;   04 xx  write xx to the status port 0x29
;   05 xx  write xx to counter/timer channel 1 (port 0x11)
;   06     from now on every NMI writes its running count to the status port
;   07 pp  select ADC port pp, read its eight bits and report the byte as status
;   08     one more read of the last ADC port, reported as status
;   09     status = DIP switch bank 1;  0A  status = DIP switch bank 2
;   any other byte is echoed to the status port.

last:     equ 0xe000            ; the command byte seen last
pending:  equ 0xe001            ; port for the next byte; 0xff: an ADC port follows
nmicount: equ 0xe002
nmimode:  equ 0xe003
adcport:  equ 0xe004

        org 0
        di
        ld sp,0x0000
        ld a,0xa5               ; timer, prescaler 256, time constant follows
        out (0x11),a
        ld a,0x40
        out (0x11),a
        jp main

        defs 0x66 - $
nmi:    push af
        push bc
        ld a,(nmicount)
        inc a
        ld (nmicount),a
        ld b,a
        ld a,(nmimode)
        or a
        jr z,nmidone
        ld a,b
        out (0x29),a
nmidone: pop bc
        pop af
        retn

main:   in a,(0x28)
        ld hl,last
        cp (hl)
        jr z,main
        ld (hl),a
        ld b,a
        ld a,(pending)
        or a
        jr z,decode
        cp 0xff
        jr z,adcsel
        ld c,a
        out (c),b
        xor a
        ld (pending),a
        jr main

adcsel: xor a
        ld (pending),a
        ld a,b
        ld (adcport),a
        ld c,a
        out (c),a
        ld b,8
        ld e,0
adcbit: in a,(c)
        rra
        rl e
        djnz adcbit
        ld a,e
        out (0x29),a
        jr main

decode: ld a,b
        or a
        jr z,echo
        cp 0x06
        jr c,prefix
        jr z,nmion
        cp 0x07
        jr z,adcpre
        cp 0x08
        jr z,adcone
        cp 0x09
        jr z,dip1
        cp 0x0a
        jr z,dip2
echo:   ld a,b
        out (0x29),a
        jr main

prefix: ld hl,ports - 1
        ld e,a
        ld d,0
        add hl,de
        ld a,(hl)
        ld (pending),a
        jr main

nmion:  ld a,1
        ld (nmimode),a
        jr main

adcpre: ld a,0xff
        ld (pending),a
        jr main

adcone: ld a,(adcport)
        ld c,a
        in a,(c)
        out (0x29),a
        jp main

dip1:   in a,(0x20)
        out (0x29),a
        jp main

dip2:   in a,(0x21)
        out (0x29),a
        jp main

ports:  defb 0x2e, 0x2a, 0x2d, 0x29, 0x11
