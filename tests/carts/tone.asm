; Plays a pure tone on channel 0 (control 4, AUDF0 = 9, full volume) for
; about 88 frames, then silences both channels and loops. A tone of control
; 4 toggles every AUDF + 1 ticks, so this one is 31400 / 20 = 1570 Hz.
;
; The length comes from a delay loop: 256 x 256 turns of DEY/BNE at five
; cycles make about 11 frames of 29,868 cycles, eight of them about 88.
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

TONE_AUDF   = 9
TONE_BLOCKS = 8             ; about 11 frames each
blocks      = $40           ; zero page counter

        CART_16K
reset:
        lda #4
        sta AUDC0
        lda #TONE_AUDF
        sta AUDF0
        lda #$0F
        sta AUDV0

        lda #TONE_BLOCKS
        sta blocks
        ldx #0
        ldy #0
.delay:
        dey
        bne .delay
        dex
        bne .delay
        dec blocks
        bne .delay

        ; Control 0 with volume 0 holds the level at 0 at once.
        lda #0
        sta AUDC0
        sta AUDV0
.idle:
        jmp .idle
no_interrupt:
        rti

        ORG $FFFA
        .word no_interrupt, reset, no_interrupt
