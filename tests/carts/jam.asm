; Stores 0x11 at 0x2000, then meets a halting opcode at 0xC005.
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

        CART_16K
reset:
        lda #$11
        sta $2000
        .byte $02               ; JAM at $C005
        lda #$22
        sta $2000
no_interrupt:
        rti

        ORG $FFFA
        .word no_interrupt, reset, no_interrupt
