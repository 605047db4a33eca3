| A net program of our own for the net board's 68000. On every level-5 interrupt it
| numbers a 16-byte block in comm RAM at 0x100 (seven words counting up from the block
| number in steps of 0x1111, then this cabinet's ID), sends it, receives the next block
| into comm RAM at 0x200 and checks it.
|   SENT     blocks numbered so far
|   MATCHES  blocks received equal to the one just sent (a board linked to itself)
|   WRONG    blocks received that are not numbered as above
|   GOOD     blocks received that are numbered as above
|   ID       this cabinet's ID, set before the board starts
|   FROM     the ID in the last good block
| A block never received leaves zero and counts nowhere.

        .equ    COMM, 0x080000
        .equ    IO, 0x0C0000
        .equ    SENT, 0x1000
        .equ    MATCHES, 0x1002
        .equ    WRONG, 0x1004
        .equ    GOOD, 0x1006
        .equ    ID, 0x1008
        .equ    FROM, 0x100A

        .text
        .globl  start
        .long   0x00008000
        .long   start
        .org    0x68
        .long   ignore          | level 2
        .long   ignore          | level 3
        .long   ignore          | level 4
        .long   frame_irq       | level 5
        .long   ignore          | level 6
        .long   ignore          | level 7
        .org    0x100

start:
        move.w  #0x2700, %sr
        clr.w   SENT
        clr.w   MATCHES
        clr.w   WRONG
        clr.w   GOOD
        clr.w   FROM
        move.w  #0x2000, %sr
idle:
        stop    #0x2000
        bra     idle

ignore:
        rte

frame_irq:
        movem.l %d0-%d1/%a0-%a2, -(%sp)
        addq.w  #1, SENT
        move.w  SENT, %d0
        lea     COMM+0x100, %a0
        moveq   #6, %d1
fill:
        move.w  %d0, (%a0)+
        add.w   #0x1111, %d0
        dbra    %d1, fill
        move.w  ID, (%a0)
        | send offset 0x0100, size 16, low halves first
        move.b  #0x00, IO+0x45
        move.b  #0x01, IO+0x45
        move.b  #0x10, IO+0x47
        move.b  #0x00, IO+0x47
        move.b  #0x80, IO+0x1B
        | receive offset 0x0200
        lea     COMM+0x200, %a1
        clr.l   (%a1)
        move.b  #0x00, IO+0x41
        move.b  #0x02, IO+0x41
        move.b  #0x80, IO+0x15
        tst.w   (%a1)
        beq     done
        move.w  (%a1), %d0
        movea.l %a1, %a2
        moveq   #6, %d1
check:
        cmp.w   (%a2)+, %d0
        bne     wrong
        add.w   #0x1111, %d0
        dbra    %d1, check
        addq.w  #1, GOOD
        move.w  (%a2), FROM
        lea     COMM+0x100, %a0
        moveq   #7, %d1
compare:
        cmpm.w  (%a0)+, (%a1)+
        bne     done
        dbra    %d1, compare
        addq.w  #1, MATCHES
        bra     done
wrong:
        addq.w  #1, WRONG
done:
        movem.l (%sp)+, %d0-%d1/%a0-%a2
        rte
