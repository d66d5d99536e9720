; Shows the console's inputs as bands of colour: from scanline 40 on (screen
; row 8 with the default first line 32), nine bands of 20 scanlines, one per input, each in its own colour while the
; input is held and dark grey while it is not. The display lists are empty,
; so every scanline is the background colour.
;
; band 0-3: controller 1 right, left, down, up (SWCHA bits 7-4)
; band 4:   controller 1 button (INPT4)
; band 5-7: Reset, Select, Pause (SWCHB bits 0, 1, 3)
; band 8:   controller 2 up (SWCHA bit 0)
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

BANDS      = 9
BAND_LINES = 20
RELEASED   = $02

        CART_16K
reset:
        CPU_INIT
        lda #RELEASED
        sta BACKGRND
        SET_DLL dll
        lda #CTRL_160A
        sta CTRL

frame:
        WAIT_VBLANK             ; wait for the vertical blank ...
        WAIT_DISPLAY            ; ... and for its end: scanline 17's slice
        lda #0
        sta BACKGRND
        ldy #40 - 17
.top:
        sta WSYNC
        dey
        bne .top
        ldx #0
band:
        lda band_port_lo,x      ; read the band's input register
        sta $81
        lda band_port_hi,x
        sta $82
        ldy #0
        lda ($81),y
        and band_mask,x
        cmp band_held,x
        beq .held
        lda #RELEASED
        bne .show
.held:
        lda band_colour,x
.show:
        sta BACKGRND
        ldy #BAND_LINES
.line:
        sta WSYNC
        dey
        bne .line
        inx
        cpx #BANDS
        bne band
        lda #$00
        sta BACKGRND
        jmp frame

no_interrupt:
        rti

; Each band: the input's address, the bit that matters and its value while
; held, and the band's colour.
band_port_lo:   .byte <SWCHA, <SWCHA, <SWCHA, <SWCHA, <INPT4, <SWCHB, <SWCHB, <SWCHB, <SWCHA
band_port_hi:   .byte >SWCHA, >SWCHA, >SWCHA, >SWCHA, >INPT4, >SWCHB, >SWCHB, >SWCHB, >SWCHA
band_mask:      .byte $80, $40, $20, $10, $80, $01, $02, $08, $01
band_held:      .byte $00, $00, $00, $00, $00, $00, $00, $00, $00
band_colour:    .byte $1A, $3A, $5A, $7A, $9A, $BA, $DA, $FA, $4A

; Sixteen zones of 16 empty scanlines each.
empty_list:     .byte 0, 0
dll:
        REPEAT 16
        .byte $0F, >empty_list, <empty_list
        REPEND

        ORG $FFFA
        .word no_interrupt, reset, no_interrupt
