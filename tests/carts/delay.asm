; A delay as 7800basic programs wait on the RIOT timer: write TIM64T until
; INTIM reads back one less, then count scanlines with WSYNC until TIMINT's
; bit 7 rises. 100 x 64 + 1 cycles are 56.15 scanlines, so the count is 57,
; or 58 when the write came late in its scanline. DMA stays off and the
; background tells the outcome: $C8 the wait returned with that count, $1A it
; returned with another, $42 it never returned. The count is kept at $2000.
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

        CART_16K
reset:
        CPU_INIT
        lda #$42
        sta BACKGRND
        ldy #100 - 1
        lda #100
.set:   sta TIM64T
        cpy INTIM
        bne .set
        ldx #0
.wait:  sta WSYNC
        inx
        lda TIMINT
        bpl .wait
        stx $2000
        lda #$C8
        cpx #57
        bcc .wrong
        cpx #59
        bcc .show
.wrong: lda #$1A
.show:  sta BACKGRND
.loop:  jmp .loop
no_interrupt:
        rti

        ORG $FFFA
        .word no_interrupt, reset, no_interrupt
