; An instruction exerciser: runs groups of instructions over tables of operands and
; flag states and prints a CRC-16 of every result (A and F, or registers and memory)
; per group, so that two Z80 implementations can be compared by their output.
        org 0x100
bdos:   equ 5

start:  ld sp,(6)
        call maketab
        ld de,banner
        call puts

        ; 8-bit arithmetic and logic with register E as operand
        ld hl,aluops
        ld de,alumsg
        ld a,16
        call group
        ; single-operand instructions on A (E ignored)
        ld hl,unops
        ld de,unmsg
        ld a,1
        call group
        ; the same operations through the index-register halves
        ld hl,ixops
        ld de,ixmsg
        ld a,16
        call group

        call wide
        call blocks
        call indexed

        ld de,done
        call puts
        jp 0

; group: HL = list of two-byte opcodes ending with 0xFF 0xFF, DE = title,
; A = number of operands taken from vals
group:  ld (nvals),a
        push hl
        call puts
        pop hl
        ld de,0xFFFF
        ld (crc),de
g_op:   ld a,(hl)
        cp 0xFF
        jr z,g_end
        ld (slot),a
        inc hl
        ld a,(hl)
        ld (slot+1),a
        inc hl
        push hl
        call runop
        pop hl
        jr g_op
g_end:  jp putcrc

; runop: every flag state x every A x the first nvals operands
runop:  ld hl,flagvals
r_f:    ld a,(hl)
        cp 0xEE                 ; end of the flag list
        ret z
        ld (fin),a
        push hl
        xor a
        ld (ain),a
r_a:    ld hl,vals
        ld a,(nvals)
        ld b,a
r_v:    push bc
        ld e,(hl)
        push hl
        ld a,e                  ; IXH and IXL hold the operand for the index forms
        ld (ixw),a
        ld (ixw+1),a
        ld ix,(ixw)
        ld a,(fin)
        ld l,a
        ld a,(ain)
        ld h,a
        push hl
        pop af
slot:   nop
        nop
        push af
        pop hl
        ld a,h
        call crcbyte
        ld a,l
        call crcbyte
        ld a,e
        call crcbyte
        pop hl
        inc hl
        pop bc
        djnz r_v
        ld a,(ain)
        inc a
        ld (ain),a
        jr nz,r_a
        pop hl
        inc hl
        jr r_f

; wide: ADD/ADC/SBC on HL over a grid of values
wide:   ld de,widemsg
        call puts
        ld de,0xFFFF
        ld (crc),de
        ld ix,wideops
w_op:   ld a,(ix+0)
        cp 0xFF
        jr z,w_end
        ld (wslot),a
        ld a,(ix+1)
        ld (wslot+1),a
        ld hl,wvals
w_h:    ld a,(hl)
        cp 0xEE
        jr z,w_next
        push hl
        ld (whl+1),a
        ld hl,wvals
w_b:    ld a,(hl)
        cp 0xEE
        jr z,w_hend
        push hl
        ld (wbc+1),a
        ld a,(hl)
        rrca
        and 0x01                ; carry in from the operand table
        ld e,a
        ld d,0
whl:    ld h,0
        ld l,h
        inc l
wbc:    ld b,0
        ld c,b
        dec c
        push de
        pop af
wslot:  nop
        nop
        push af
        pop bc
        ld a,c
        call crcbyte
        ld a,h
        call crcbyte
        ld a,l
        call crcbyte
        pop hl
        inc hl
        jr w_b
w_hend: pop hl
        inc hl
        jr w_h
w_next: inc ix
        inc ix
        jr w_op
w_end:  jp putcrc

; blocks: block moves and searches on a 256-byte buffer, then a CRC of it and of
; the registers left behind
blocks: ld de,blkmsg
        call puts
        ld de,0xFFFF
        ld (crc),de
        ld hl,buf
        ld b,0
        ld a,0x37
b_fill: ld (hl),a
        add a,0x1D
        rlca
        inc hl
        djnz b_fill
        ld hl,buf
        ld de,buf+0x80
        ld bc,0x60
        ldir
        call crcregs
        ld hl,buf+0x7F
        ld de,buf+0xFF
        ld bc,0x20
        lddr
        call crcregs
        ld hl,buf
        ld bc,0x100
        ld a,(buf+0x90)
        cpir
        call crcregs
        ld hl,buf+0xFF
        ld bc,0x100
        ld a,0x00
        cpdr
        call crcregs
        ld hl,buf+0x10
        ld de,buf+0x20
        ld bc,3
        ldi
        ldi
        ldd
        call crcregs
        ld hl,buf
        ld b,0
b_crc:  ld a,(hl)
        call crcbyte
        inc hl
        djnz b_crc
        jp putcrc

; indexed: (IX+d), (IY+d), rotates and bit operations on memory, RLD/RRD, stack moves
indexed:
        ld de,idxmsg
        call puts
        ld de,0xFFFF
        ld (crc),de
        ld ix,buf+0x80
        ld iy,buf+0x40
        ld b,0
i_loop: ld a,b
        ld (ix-0x10),a
        ld (iy+0x22),b
        add a,(ix+0x05)
        adc a,(iy-0x03)
        xor (ix+0x7F)
        ld c,a
        rlc (ix+0x01)
        rr (iy+0x02)
        sra (ix-0x80)
        srl (iy+0x11)
        set 3,(ix+0x03)
        res 6,(iy-0x04)
        bit 2,(ix+0x01)
        push af
        pop de
        ld a,e
        and 0xD7                ; bits 5 and 3 of BIT on memory vary between cores
        call crcbyte
        ld hl,buf+0x33
        rld
        inc hl
        rrd
        ex (sp),hl
        ex (sp),hl
        exx
        ex af,af'
        ld a,c
        exx
        ex af,af'
        call crcbyte
        djnz i_loop
        ld hl,buf
        ld b,0
i_crc:  ld a,(hl)
        call crcbyte
        inc hl
        djnz i_crc
        jp putcrc

; crcregs: A, F (bits 5 and 3 kept), BC, DE, HL into the CRC
crcregs:
        push af
        push hl
        push af
        pop hl
        ld a,h
        call crcbyte
        ld a,l
        call crcbyte
        pop hl
        ld a,b
        call crcbyte
        ld a,c
        call crcbyte
        ld a,d
        call crcbyte
        ld a,e
        call crcbyte
        ld a,h
        call crcbyte
        ld a,l
        call crcbyte
        pop af
        ret

; maketab: the 256-entry table of the reflected CRC-16 (polynomial 0xA001)
maketab:
        ld ix,crctab
        ld c,0
m_next: ld l,c
        ld h,0
        ld b,8
m_bit:  srl h
        rr l
        jr nc,m_nox
        ld a,h
        xor 0xA0
        ld h,a
        ld a,l
        xor 0x01
        ld l,a
m_nox:  djnz m_bit
        ld (ix+0),l
        ld (ix+1),h
        inc ix
        inc ix
        inc c
        jr nz,m_next
        ret

; crcbyte: fold A into crc; keeps every register but A
crcbyte:
        push hl
        push de
        push bc
        ld hl,(crc)
        xor l
        ld e,h
        ld d,0
        ld l,a
        ld h,0
        add hl,hl
        ld bc,crctab
        add hl,bc
        ld a,(hl)
        xor e
        ld e,a
        inc hl
        ld a,(hl)
        xor d
        ld d,a
        ld (crc),de
        pop bc
        pop de
        pop hl
        ret

; putcrc: " XXXX" and a new line
putcrc: ld a,' '
        call putc
        ld a,(crc+1)
        call puthex
        ld a,(crc)
        call puthex
        ld a,13
        call putc
        ld a,10
        jp putc

puthex: push af
        rrca
        rrca
        rrca
        rrca
        call putnib
        pop af
putnib: and 0x0F
        add a,0x90
        daa
        adc a,0x40
        daa
putc:   push bc
        push de
        push hl
        ld e,a
        ld c,2
        call bdos
        pop hl
        pop de
        pop bc
        ret

puts:   ld c,9
        jp bdos

banner: db "Z80 exerciser",13,10,"$"
alumsg: db "alu8 $"
unmsg:  db "unary$"
ixmsg:  db "index halves$"
widemsg: db "alu16$"
blkmsg: db "blocks$"
idxmsg: db "indexed$"
done:   db "done",13,10,"$"

; ADD ADC SUB SBC AND XOR OR CP with E
aluops: db 0x83,0,0x8B,0,0x93,0,0x9B,0,0xA3,0,0xAB,0,0xB3,0,0xBB,0
        db 0x1C,0,0x1D,0        ; INC E, DEC E: flags from E, A untouched
        db 0xFF,0xFF
; DAA CPL SCF CCF RLCA RRCA RLA RRA INC A DEC A NEG, the CB rotates and BIT n,A
unops:  db 0x27,0,0x2F,0,0x37,0,0x3F,0,0x07,0,0x0F,0,0x17,0,0x1F,0,0x3C,0,0x3D,0
        db 0xED,0x44
        db 0xCB,0x07,0xCB,0x0F,0xCB,0x17,0xCB,0x1F,0xCB,0x27,0xCB,0x2F,0xCB,0x37,0xCB,0x3F
        db 0xCB,0x47,0xCB,0x5F,0xCB,0x6F,0xCB,0x7F
        db 0xFF,0xFF
; ADD A,IXH; ADC A,IXL; SUB IXH; SBC A,IXL; AND IXH; XOR IXL; OR IXH; CP IXL; INC IXH; DEC IXL
ixops:  db 0xDD,0x84,0xDD,0x8D,0xDD,0x94,0xDD,0x9D,0xDD,0xA4,0xDD,0xAD,0xDD,0xB4,0xDD,0xBD
        db 0xDD,0x24,0xDD,0x2D
        db 0xFF,0xFF
; ADD HL,BC; ADC HL,BC; SBC HL,BC; ADD HL,HL
wideops: db 0x09,0,0xED,0x4A,0xED,0x42,0x29,0
        db 0xFF
flagvals: db 0x00,0x01,0x10,0x11,0x02,0x03,0x12,0x13,0xFF,0x28,0xEE
vals:   db 0x00,0x01,0x0F,0x10,0x7F,0x80,0x81,0xFF,0x55,0xAA,0x3C,0xC3,0x09,0x90,0x99,0x66
wvals:  db 0x00,0x01,0x0F,0x7F,0x80,0xFF,0x55,0xAA,0xEE

nvals:  db 0
fin:    db 0
ain:    db 0
ixw:    dw 0
crc:    dw 0
crctab: ds 512
buf:    ds 256
