; Known tones from a POKEY at 0x0450, one after another: each sounds for 30
; frames, then all four channels are silent for 15 frames. After the last
; tone the cartridge stays silent. The table gives, for each tone, AUDF1,
; AUDC1, ... AUDF4, AUDC4 and AUDCTL; the sounding channel is a pure tone at
; full volume, the others are at volume 0.
;
; Frequencies, with the CPU clock f = 1,789,772.5 Hz, are f / (2 N) for a
; divider of N cycles:
;   1. channel 1, 64 kHz, AUDF 0x3F: N = 64 x 28          499.4 Hz
;   2. channel 2, 64 kHz, AUDF 0x1F: N = 32 x 28          998.8 Hz
;   3. channel 3, 15 kHz, AUDF 0x0F: N = 16 x 114         490.6 Hz
;   4. channel 4, 64 kHz, AUDF 0x07: N = 8 x 28          3995.0 Hz
;   5. channel 1 on the CPU clock, AUDF 0xF0: N = 0xF0 + 4     3667.6 Hz
;   6. channel 3 on the CPU clock, AUDF 0x80: N = 0x80 + 4     6779.4 Hz
;   7. channels 1+2 joined on the CPU clock, 0x0100: N = 0x100 + 7   3402.6 Hz
;   8. channels 3+4 joined at 15 kHz, 0x0031: N = 50 x 114  157.0 Hz
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

POKEY       = $0450
AUDCTL      = POKEY + 8
STIMER      = POKEY + 9
SKCTL       = POKEY + 15
TONE_FRAMES = 30
REST_FRAMES = 15
TONES       = 8
TONE_BYTES  = 9
tone        = $80           ; offset of the tone under way in the table
frames      = $81

        MAC WAIT_FRAMES
        lda #{1}
        sta frames
.frame:
        WAIT_VBLANK
        WAIT_DISPLAY
        dec frames
        bne .frame
        ENDM

        CART_16K_TYPED $0040
reset:
        CPU_INIT
        lda #0
        sta SKCTL               ; reset, then release the chip
        sta AUDCTL
        lda #3
        sta SKCTL
        jsr silence
        lda #0
        sta tone
play:
        ldx tone
        lda tones+8,x
        sta AUDCTL
        ldy #0
.registers:
        lda tones,x
        sta POKEY,y
        inx
        iny
        cpy #8
        bne .registers
        sta STIMER              ; every divider starts its count now
        WAIT_FRAMES TONE_FRAMES
        jsr silence
        WAIT_FRAMES REST_FRAMES
        lda tone
        clc
        adc #TONE_BYTES
        sta tone
        cmp #TONES * TONE_BYTES
        bne play
.idle:
        jmp .idle

silence:
        lda #0
        ldy #7
.off:
        sta POKEY,y
        dey
        dey
        bpl .off
        rts

tones:
        .byte $3F, $AF, $00, $A0, $00, $A0, $00, $A0, $00
        .byte $00, $A0, $1F, $AF, $00, $A0, $00, $A0, $00
        .byte $00, $A0, $00, $A0, $0F, $AF, $00, $A0, $01
        .byte $00, $A0, $00, $A0, $00, $A0, $07, $AF, $00
        .byte $F0, $AF, $00, $A0, $00, $A0, $00, $A0, $40
        .byte $00, $A0, $00, $A0, $80, $AF, $00, $A0, $20
        .byte $00, $A0, $01, $AF, $00, $A0, $00, $A0, $50
        .byte $00, $A0, $00, $A0, $31, $A0, $00, $AF, $09

no_interrupt:
        rti

        ORG $FFFA
        .word no_interrupt, reset, no_interrupt
