; Boots through the boot ROM and shows that its reset code ran: it stores
; 0x5A at 0x2000 and 0xA5 at 0x2001, then loops. Its NMI and IRQ vectors
; lead to an RTI.
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

        CART_16K
reset:
        lda #$5A
        sta $2000
        lda #$A5
        sta $2001
        lda #$0F
        sta BACKGRND
.loop:
        jmp .loop
no_interrupt:
        rti

        ORG $FFFA
        .word no_interrupt, reset, no_interrupt
