; Turns a POKEY's channel 1 on for 100 of every frame's 262 scanlines: volume
; only, 15, from the slice before scanline 117 to the slice before scanline
; 217, then off until the next frame. Counted with WSYNC from the end of the
; vertical blank.
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

POKEY_AUDC1 = $0451
POKEY_SKCTL = $045F
ON_LINE  = 100              ; WSYNCs after the blank before the channel sounds
ON_LINES = 100

        MAC WAIT_LINES
        ldx #{1}
.line:
        sta WSYNC
        dex
        bne .line
        ENDM

        CART_16K_TYPED $0040
reset:
        CPU_INIT
        lda #3
        sta POKEY_SKCTL
frame:
        WAIT_VBLANK
        WAIT_DISPLAY
        WAIT_LINES ON_LINE
        lda #$1F
        sta POKEY_AUDC1
        WAIT_LINES ON_LINES
        lda #$10
        sta POKEY_AUDC1
        jmp frame

no_interrupt:
        rti

        ORG $FFFA
        .word no_interrupt, reset, no_interrupt
