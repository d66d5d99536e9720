; Uses undocumented opcodes that real cartridges rely on and leaves each
; result in RAM at 0x2000-0x2006, then 0xAA at 0x2007 to show it kept running.
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

        CART_16K
reset:
        lda #$F0
        .byte $0B, $3C          ; ANC #$3C: A = $30
        sta $2000
        lda #$FF
        .byte $4B, $0F          ; ASR #$0F: A = $07, carry set
        sta $2001
        lda #$5A
        sta $2100
        .byte $AF, $00, $21     ; LAX $2100: A = X = $5A
        stx $2002
        lda #$0F
        ldx #$3C
        .byte $8F, $03, $20     ; SAX $2003: $0C
        lda #$10
        sta $2004
        .byte $CF, $04, $20     ; DCP $2004: $0F, compared with A = $10: carry set
        lda #$FF
        sta $2005
        lda #$20
        .byte $EF, $05, $20     ; ISB $2005: memory $00, A = $20 - $00 = $20
        sta $2006
        lda #$AA
        sta $2007
done:
        jmp done
no_interrupt:
        rti

        ORG $FFFA
        .word no_interrupt, reset, no_interrupt
