# A program of our own for the Vozar 3 main board that draws both tile layers: layer 0
# into the bottom buffer (red and green rows, opaque everywhere) and layer 2 into the top
# buffer (blue in the left half of every tile, transparent in the right half), then waits.
# Tile memory is little-endian: words are stored byte-reversed (stwbrx).

        .section .text
        .globl _start
_start:
        .org 0x100
reset:
        lis     r6, 0xF100              # tile memory
        lis     r7, 0xF118              # registers
        li      r3, 0
        stw     r3, 0x60(r7)
        stw     r3, 0x64(r7)
        stw     r3, 0x68(r7)
        stw     r3, 0x6C(r7)
        # Layer control: 8-bit tiles; layer 2 into the top buffer (bit 10).
        li      r3, 0x0400
        addi    r8, r7, 0x20
        stwbrx  r3, 0, r8

        # Palette (0x100000): 0x101 red, 0x102 green, 0x200 transparent, 0x201 blue.
        addis   r8, r6, 0x0010
        li      r3, 0x001F
        addi    r9, r8, 0x0404
        stwbrx  r3, 0, r9
        li      r3, 0x03E0
        addi    r9, r8, 0x0408
        stwbrx  r3, 0, r9
        li      r3, 0
        ori     r3, r3, 0x8000
        addi    r9, r8, 0x0800
        stwbrx  r3, 0, r9
        li      r3, 0x7C00
        addi    r9, r8, 0x0804
        stwbrx  r3, 0, r9

        # Tile 0x100 (offset 0x4000): even rows pixel 1, odd rows pixel 2.
        addi    r8, r6, 0x4000
        li      r9, 8
        mtctr   r9
        lis     r3, 0x0101
        ori     r3, r3, 0x0101
        lis     r4, 0x0202
        ori     r4, r4, 0x0202
1:      stw     r3, 0(r8)
        stw     r3, 4(r8)
        addi    r8, r8, 8
        mr      r9, r3
        mr      r3, r4
        mr      r4, r9
        bdnz    1b

        # Tile 0x201 (offset 0x8040): pixels 0-3 colour 1, pixels 4-7 colour 0 on every row.
        addi    r8, r6, 0x7FFF
        addi    r8, r8, 0x41
        li      r9, 8
        mtctr   r9
        lis     r3, 0x0101
        ori     r3, r3, 0x0101
        li      r4, 0
2:      stw     r3, 0(r8)
        stw     r4, 4(r8)
        addi    r8, r8, 8
        bdnz    2b

        # Name tables: layer 0 (0xF8000) all tile 0x100, layer 2 (0xFC000) all tile 0x201.
        lis     r8, 0xF10F
        ori     r8, r8, 0x8000
        li      r9, 2048
        mtctr   r9
        lis     r3, 0x0100
        ori     r3, r3, 0x0100
3:      stwbrx  r3, 0, r8
        addi    r8, r8, 4
        bdnz    3b
        lis     r8, 0xF10F
        ori     r8, r8, 0xC000
        li      r9, 2048
        mtctr   r9
        lis     r3, 0x0201
        ori     r3, r3, 0x0201
4:      stwbrx  r3, 0, r8
        addi    r8, r8, 4
        bdnz    4b

        # Layer-select masks (0xF7000): layers 0 and 2 everywhere.
        lis     r8, 0xF10F
        ori     r8, r8, 0x7000
        li      r9, 384
        mtctr   r9
        li      r3, -1
5:      stw     r3, 0(r8)
        addi    r8, r8, 4
        bdnz    5b

        # Enable layers 0 and 2 (0x80000000, no scroll).
        lis     r3, 0x8000
        addi    r8, r7, 0x60
        stwbrx  r3, 0, r8
        addi    r8, r7, 0x68
        stwbrx  r3, 0, r8

6:      b       6b

        # The CROM image is 1 MB; the reset vector sits at its start.
        .org 0xFFFFC
        .long 0
