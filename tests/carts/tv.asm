; Counts with WSYNC the scanlines of one frame and of its display window
; (MSTAT bit 7 clear), then shows in the background what it found: $84 for
; NTSC's 262 and 242, $C8 for PAL's 313 and 292, $42 for anything else. DMA
; stays off, so the whole display window shows that colour. The header says
; NTSC; the tests patch its TV byte for PAL.
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

lines_low    = $80      ; the frame's scanlines so far
lines_high   = $81
window_low   = $82      ; the display window's
window_high  = $83

        CART_16K
reset:
        CPU_INIT
        lda #$42
        sta BACKGRND
        lda #0
        sta lines_low
        sta lines_high
        WAIT_VBLANK
        WAIT_DISPLAY
.window:
        sta WSYNC
        jsr count
        lda MSTAT
        bpl .window
        lda lines_low
        sta window_low
        lda lines_high
        sta window_high
.blank:
        sta WSYNC
        jsr count
        lda MSTAT
        bmi .blank

        lda #$42
        ldx window_high
        cpx #1
        beq .pal
        ldx window_low
        cpx #242
        bne .show
        ldx lines_high
        cpx #>262
        bne .show
        ldx lines_low
        cpx #<262
        bne .show
        lda #$84
        bne .show
.pal:
        ldx window_low
        cpx #<292
        bne .show
        ldx lines_high
        cpx #>313
        bne .show
        ldx lines_low
        cpx #<313
        bne .show
        lda #$C8
.show:
        sta BACKGRND
.loop:
        jmp .loop

count:
        inc lines_low
        bne .counted
        inc lines_high
.counted:
        rts

no_interrupt:
        rti

        ORG $FFFA
        .word no_interrupt, reset, no_interrupt
