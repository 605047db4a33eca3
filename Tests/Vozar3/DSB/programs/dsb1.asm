; DSB1 test program. Command bytes come in pairs, a port number and the byte to write
; to it; each byte arrives by interrupt (mode 1) and is read from the FIFO port.

pending: equ 0x8000             ; 1 when the port number has arrived
port:    equ 0x8001

        org 0
        di
        ld sp,0x0000
        im 1
        xor a
        ld (pending),a
        ei
idle:   jr idle

        defs 0x38 - $        ; the mode-1 interrupt entry
        push af
        push bc
        in a,(0xf0)
        ld b,a
        ld a,(pending)
        or a
        jr nz,value
        ld a,b
        ld (port),a
        ld a,1
        ld (pending),a
        jr done
value:  ld a,(port)
        ld c,a
        out (c),b
        xor a
        ld (pending),a
done:   pop bc
        pop af
        ei
        reti
