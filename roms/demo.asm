; Placeholder demo: sets a background colour and waits. The full demo
; replaces this file.
        processor 6502
        include "k7800.h"

        ORG $C000 - 128
        A78_HEADER $4000

        ORG $C000
reset:
        sei
        cld
        ldx #$FF
        txs
        lda #$86
        sta BACKGRND
.loop:
        jmp .loop
nmi:
irq:
        rti

        ORG $FFFA
        .word nmi, reset, irq
