; A game loop with subroutines, for stepping over and out of them and for
; labels: each frame it adds two to the score at 0x2200 through add_one,
; which add_two calls twice, and waits for the next frame in wait_frame.
; A bug: add_one also writes 0x2201, next to the score.
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

score = $2200

        CART_16K
reset:
        CPU_INIT
        lda #0
        sta score
main_loop:
        jsr add_two
        jsr wait_frame
        jmp main_loop

add_two:
        jsr add_one
        jsr add_one
        rts

add_one:
        inc score
        ldx score
        stx score+1
        rts

wait_frame:
        WAIT_VBLANK
        WAIT_DISPLAY
        rts

no_interrupt:
        rti

        ORG $FFFA
        .word no_interrupt, reset, no_interrupt
