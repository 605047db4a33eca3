# A boot program of our own for the Vozar 3 main board: from the reset vector it checks
# the board the way a game's start-up does and records each result in RAM, then counts
# vertical-blank interrupts and ends by writing a signature word.
#
# Results, as big-endian words from RESULTS (0x00100000):
#   +0x00 signature 0x4B455354 once every check has run
#   +0x04 RAM width checks: 0 when all passed, else the bits of the failed checks
#   +0x08 CROM bank register read back after selecting bank 1 (0xFE)
#   +0x0C word read through the banked CROM window in bank 1
#   +0x10 word read through the banked CROM window in bank 0
#   +0x14 vertical-blank interrupts counted by the handler
#   +0x18 PCI bridge identification (configuration register 0 of device 0)
#   +0x1C Real3D PCI identification (device 13)
#   +0x20 interrupt enable mask read back
#   +0x24 64-bit store and load through the FPU: high word
#   +0x28 64-bit store and load through the FPU: low word
#   +0x2C EEPROM word 5 read back after write enable and a write of 0x1234
#   +0x30 53C810 ISTAT after its SCRIPTS ran a memory move and an interrupt
#   +0x34 53C810 DSTAT after the same
#   +0x38 copy checks: bit 0 the 53C810 moved 16 bytes, bit 1 the Real3D DMA copied 4 words
#   +0x3C heartbeat, counting up once the signature is written
#   +0x40 Real3D DMA identification command: the data register as read (byte-reversed)
#   +0x44 JTAG: 296 bits shifted out of TDO after a DR capture, first bit in bit 0 of
#         this word, ten words up to +0x68

        .set RESULTS, 0x00100000
        .set SCRATCH, 0x00200000
        .set SIGNATURE, 0x4B455354

        .section .text
        .globl _start
_start:
        .org 0x100
reset:
        b       main

        # External interrupt: count vertical blanks, acknowledge what is pending.
        .org 0x500
external:
        mtsprg  0, r3
        mtsprg  1, r4
        mfcr    r3
        mtsprg  2, r3
        lis     r4, 0xF010
        lbz     r3, 0x18(r4)
        stb     r3, 0x18(r4)
        andi.   r3, r3, 0x02
        beq     1f
        lis     r4, RESULTS@h
        lwz     r3, 0x14(r4)
        addi    r3, r3, 1
        stw     r3, 0x14(r4)
1:      mfsprg  r3, 2
        mtcr    r3
        mfsprg  r4, 1
        mfsprg  r3, 0
        rfi

        # Decrementer: push it far away again.
        .org 0x900
decrementer:
        mtsprg  0, r3
        li      r3, -1
        mtdec   r3
        mfsprg  r3, 0
        rfi

        .org 0x1000
main:
        lis     r1, 0x0070              # stack near the top of RAM
        lis     r31, RESULTS@h          # r31: results base

        # Clear the results area.
        li      r3, 0
        li      r4, 16
        mtctr   r4
        mr      r5, r31
1:      stw     r3, 0(r5)
        addi    r5, r5, 4
        bdnz    1b

        # --- RAM at every width ---
        li      r20, 0                  # failure bits
        lis     r5, SCRATCH@h
        lis     r3, 0x1122
        ori     r3, r3, 0x3344
        stw     r3, 0(r5)
        lbz     r4, 0(r5)
        cmpwi   r4, 0x11
        beq     1f
        ori     r20, r20, 0x01
1:      lbz     r4, 3(r5)
        cmpwi   r4, 0x44
        beq     1f
        ori     r20, r20, 0x02
1:      lhz     r4, 2(r5)
        cmpwi   r4, 0x3344
        beq     1f
        ori     r20, r20, 0x04
1:      li      r4, 0xAA
        stb     r4, 1(r5)
        li      r4, -0x4111             # 0xBEEF as a sign-extended halfword
        sth     r4, 2(r5)
        lwz     r4, 0(r5)
        lis     r6, 0x11AA
        ori     r6, r6, 0xBEEF
        cmpw    r4, r6
        beq     1f
        ori     r20, r20, 0x08
1:      lhz     r4, 1(r5)               # an odd halfword spans two bytes
        cmplwi  r4, 0xAABE
        beq     1f
        ori     r20, r20, 0x10
1:      lwz     r4, 2(r5)               # an unaligned word spans two halfwords
        lis     r6, 0xBEEF
        cmpw    r4, r6
        beq     1f
        ori     r20, r20, 0x20
1:      stw     r20, 0x04(r31)

        # --- 64-bit accesses through the FPU ---
        mfmsr   r3
        ori     r3, r3, 0x2000          # MSR[FP]
        mtmsr   r3
        isync
        lis     r5, SCRATCH@h
        lis     r3, 0x0102
        ori     r3, r3, 0x0304
        stw     r3, 8(r5)
        lis     r3, 0x0506
        ori     r3, r3, 0x0708
        stw     r3, 12(r5)
        lfd     f1, 8(r5)
        stfd    f1, 16(r5)
        lwz     r3, 16(r5)
        stw     r3, 0x24(r31)
        lwz     r3, 20(r5)
        stw     r3, 0x28(r31)

        # --- CROM bank register and window ---
        lis     r5, 0xF010
        li      r3, 0xFE
        stb     r3, 0x08(r5)
        lbz     r3, 0x08(r5)
        stw     r3, 0x08(r31)
        lis     r6, 0xFF00
        lwz     r3, 0(r6)
        stw     r3, 0x0C(r31)
        li      r3, 0xFF
        stb     r3, 0x08(r5)
        lwz     r3, 0(r6)
        stw     r3, 0x10(r31)

        # --- PCI: the bridge (device 0) and the Real3D (device 13), MPC106 ports ---
        lis     r5, 0xFEC0
        lis     r6, 0xFEE0
        lis     r3, 0x0000
        ori     r3, r3, 0x0080          # byte-reversed 0x80000000: bus 0, device 0, register 0
        stw     r3, 0(r5)
        lwz     r3, 0(r6)
        stw     r3, 0x18(r31)
        lis     r3, 0x0068
        ori     r3, r3, 0x0080          # byte-reversed 0x80006800: device 13
        stw     r3, 0(r5)
        lwz     r3, 0(r6)
        stw     r3, 0x1C(r31)


        # --- JTAG: capture the identification codes and shift them out ---
        li      r3, 1
        li      r4, 0
        bl      jtag_clock
        bl      jtag_clock
        bl      jtag_clock
        bl      jtag_clock
        bl      jtag_clock              # Test-Logic-Reset
        li      r3, 0
        bl      jtag_clock              # Run-Test/Idle
        li      r3, 1
        bl      jtag_clock              # Select-DR-Scan
        li      r3, 0
        bl      jtag_clock              # Capture-DR
        bl      jtag_clock              # captured, now Shift-DR
        li      r21, 0                  # bit index
        addi    r22, r31, 0x44          # output words
        li      r23, 0                  # word being built
2:      cmpwi   r21, 295
        li      r3, 0
        bne     3f
        li      r3, 1                   # leave Shift-DR with the last bit
3:      li      r4, 0
        bl      jtag_clock              # r3 := TDO read before the shift
        andi.   r5, r21, 31
        slw     r3, r3, r5
        or      r23, r23, r3
        cmpwi   r5, 31
        bne     4f
        stw     r23, 0(r22)
        addi    r22, r22, 4
        li      r23, 0
4:      addi    r21, r21, 1
        cmpwi   r21, 296
        blt     2b
        stw     r23, 0(r22)             # the last, partial word
        li      r3, 1
        bl      jtag_clock              # Update-DR
        li      r3, 0
        bl      jtag_clock              # Run-Test/Idle

        # --- EEPROM: enable writes, write word 5, read it back ---
        lis     r24, 0xF004             # I/O ports
        li      r3, 0x01
        stb     r3, 0(r24)              # chip select low, input bank 1
        lis     r3, 0x0130              # WEN: 1 0011 xxxx, 9 bits from bit 24
        li      r4, 9
        bl      ee_send
        li      r3, 0x01
        stb     r3, 0(r24)
        lis     r3, 0x0145              # WRITE: 1 01 000101, then 0x1234: 25 bits from bit 24
        ori     r3, r3, 0x1234
        li      r4, 25
        bl      ee_send
        li      r3, 0x01
        stb     r3, 0(r24)
        lis     r3, 0x0185              # READ: 1 10 000101, 9 bits from bit 24
        li      r4, 9
        bl      ee_send
        li      r20, 0
        li      r21, 16
5:      li      r3, 0x41
        stb     r3, 0(r24)
        li      r3, 0xC1
        stb     r3, 0(r24)              # rising edge: the next data bit comes out
        lbz     r3, 4(r24)
        rlwinm  r3, r3, 27, 31, 31      # bit 5 of the switch bank
        slwi    r20, r20, 1
        or      r20, r20, r3
        addi    r21, r21, -1
        cmpwi   r21, 0
        bne     5b
        li      r3, 0x01
        stb     r3, 0(r24)
        stw     r20, 0x2C(r31)

        # --- 53C810: SCRIPTS memory move of 16 bytes, then an interrupt instruction ---
        lis     r5, 0x0030              # script at 0x00300000, source +0x100, target +0x200
        lis     r3, 0xC000
        ori     r3, r3, 16
        stwbrx  r3, 0, r5
        addi    r6, r5, 4
        lis     r3, 0x0030
        ori     r3, r3, 0x0100
        stwbrx  r3, 0, r6
        addi    r6, r5, 8
        ori     r3, r5, 0x0200
        stwbrx  r3, 0, r6
        addi    r6, r5, 12
        lis     r3, 0x9800
        stwbrx  r3, 0, r6
        li      r3, 0
        stw     r3, 16(r5)
        lis     r3, 0xA0A1              # the source pattern
        ori     r3, r3, 0xA2A3
        stw     r3, 0x100(r5)
        addis   r3, r3, 0x0404
        stw     r3, 0x104(r5)
        addis   r3, r3, 0x0404
        stw     r3, 0x108(r5)
        addis   r3, r3, 0x0404
        stw     r3, 0x10C(r5)
        lis     r6, 0xC100
        addi    r7, r6, 0x2C
        stwbrx  r5, 0, r7               # DSP; its top byte starts the processor
        lbz     r3, 0x14(r6)
        stw     r3, 0x30(r31)
        lbz     r3, 0x0C(r6)
        stw     r3, 0x34(r31)
        li      r20, 0
        addi    r6, r5, 0x100
        addi    r7, r5, 0x200
        li      r8, 0
        bl      compare4
        bne     1f
        ori     r20, r20, 1

        # --- Real3D DMA: copy the same 4 words, then ask for the identification ---
1:      lis     r6, 0xC200
        ori     r3, r5, 0x0100
        stwbrx  r3, 0, r6               # source
        ori     r3, r5, 0x0300
        addi    r7, r6, 4
        stwbrx  r3, 0, r7               # destination
        li      r3, 4
        addi    r7, r6, 8
        stwbrx  r3, 0, r7               # length in words: copies at once
        addi    r6, r5, 0x100
        addi    r7, r5, 0x300
        bl      compare4
        bne     1f
        ori     r20, r20, 2
1:      stw     r20, 0x38(r31)
        lis     r6, 0xC200
        lis     r3, 0x2000
        addi    r7, r6, 0x10
        stwbrx  r3, 0, r7               # command: identification
        lwz     r3, 0x14(r6)
        stw     r3, 0x40(r31)

        # --- Real3D texture FIFO: one 32 x 32 16-bit texture at (32, 32), then a flush ---
        lis     r6, 0x9400
        li      r3, 4108                # size value: (4108 / 2 + 2) / 4 = 514 words in all
        stwbrx  r3, 0, r6
        lis     r3, 0x0180
        ori     r3, r3, 0x0081          # base level only, 16-bit texels, X = 1, Y = 1
        stwbrx  r3, 0, r6
        li      r7, 512
        mtctr   r7
        li      r3, 0
6:      stwbrx  r3, 0, r6
        addi    r3, r3, 1
        bdnz    6b
        lis     r6, 0x8800
        stw     r3, 0(r6)               # flush: the FIFO is processed

        # --- Tile generator: layer 0 drawn from an 8-bit tile of our own ---
        lis     r6, 0xF100              # tile memory
        lis     r7, 0xF118              # registers
        li      r3, 0
        stw     r3, 0x20(r7)            # all layers 8-bit, all into buffer 0
        stw     r3, 0x60(r7)
        stw     r3, 0x64(r7)
        stw     r3, 0x68(r7)
        stw     r3, 0x6C(r7)
        # Palette 0x101 red, 0x102 green (tile words 0x001F and 0x03E0).
        lis     r3, 0x1F00
        addis   r8, r6, 0x0010
        stw     r3, 0x0404(r8)
        lis     r3, 0xE003
        stw     r3, 0x0408(r8)
        # Tile 0x100 (offset 0x4000): even rows pixel 1, odd rows pixel 2.
        addi    r8, r6, 0x4000
        li      r9, 8
        mtctr   r9
        lis     r3, 0x0101
        ori     r3, r3, 0x0101
        lis     r4, 0x0202
        ori     r4, r4, 0x0202
7:      stw     r3, 0(r8)
        stw     r3, 4(r8)
        addi    r8, r8, 8
        mr      r9, r3
        mr      r3, r4
        mr      r4, r9
        bdnz    7b
        # Name table of layer 0 (0xF8000): every entry tile 0x100 with palette base 0x100.
        lis     r8, 0xF100
        ori     r8, r8, 0x8000
        addis   r8, r8, 0x000F
        li      r9, 2048
        mtctr   r9
        lis     r3, 0x0001
        ori     r3, r3, 0x0001          # tile word 0x01000100, byte-reversed
8:      stw     r3, 0(r8)
        addi    r8, r8, 4
        bdnz    8b
        # Layer-select masks (0xF7000): layer 0 rather than 1 everywhere.
        lis     r8, 0xF100
        ori     r8, r8, 0x7000
        addis   r8, r8, 0x000F
        li      r9, 384
        mtctr   r9
        li      r3, -1
9:      stw     r3, 0(r8)
        addi    r8, r8, 4
        bdnz    9b
        li      r3, 0x0080              # layer 0 enabled (tile word 0x80000000)
        stw     r3, 0x60(r7)

        # --- Interrupts: vertical blank only ---
        lis     r5, 0xF010
        li      r3, 0xFF
        stb     r3, 0x18(r5)            # acknowledge anything pending
        li      r3, 0x02
        stb     r3, 0x14(r5)
        lbz     r3, 0x14(r5)
        stw     r3, 0x20(r31)
        mfmsr   r3
        ori     r3, r3, 0x8000          # MSR[EE]
        mtmsr   r3
        isync

wait_vblank:
        lwz     r3, 0x14(r31)
        cmpwi   r3, 3
        blt     wait_vblank

        lis     r3, SIGNATURE@h
        ori     r3, r3, SIGNATURE@l
        stw     r3, 0(r31)

heartbeat:
        lwz     r3, 0x3C(r31)
        addi    r3, r3, 1
        stw     r3, 0x3C(r31)
        b       heartbeat


        # jtag_clock: one TCK cycle with TMS = r3, TDI = r4, TRST high. Returns in r3 the
        # TDO bit read after the falling edge, before the rising edge shifts.
jtag_clock:
        lis     r9, 0xF010
        slwi    r10, r3, 2
        slwi    r11, r4, 5
        or      r10, r10, r11
        ori     r10, r10, 0x80
        stb     r10, 0x0C(r9)           # TCK low
        lbz     r3, 0x10(r9)
        rlwinm  r3, r3, 27, 31, 31
        ori     r10, r10, 0x40
        stb     r10, 0x0C(r9)           # TCK high
        blr

        # ee_send: r4 bits from r3, most significant (bit 24) first, chip select high.
ee_send:
        lis     r9, 0xF004
1:      rlwinm  r10, r3, 8, 31, 31      # bit 24
        slwi    r10, r10, 5
        ori     r11, r10, 0x41
        stb     r11, 0(r9)
        ori     r11, r10, 0xC1
        stb     r11, 0(r9)
        slwi    r3, r3, 1
        addi    r4, r4, -1
        cmpwi   r4, 0
        bne     1b
        blr

        # compare4: sets cr0 EQ when the four words at r6 and r7 agree.
compare4:
        li      r8, 4
        mtctr   r8
1:      lwz     r9, 0(r6)
        lwz     r10, 0(r7)
        cmpw    r9, r10
        bnelr
        addi    r6, r6, 4
        addi    r7, r7, 4
        bdnz    1b
        cmpw    r9, r9
        blr


        # The image fills the top megabyte of the fixed CROM.
        .org 0xFFFFC
        .long 0
