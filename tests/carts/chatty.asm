; Fills the error log as fast as a game can: it reads two MARIA registers
; that answer no read, by turns, for ever (two different log lines, which
; never fold into one).
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

        CART_16K
reset:
.loop:
        lda $21
        lda $22
        jmp .loop
no_interrupt:
        rti

        ORG $FFFA
        .word no_interrupt, reset, no_interrupt
