; Zones in all three drawn modes, switched by display-list interrupts.
; Screen rows with the default first line 32 (scanline = row + 32):
;   rows  0-15  160A, direct: 4 bytes of $FF at hpos 20 -> positions 40-71 in P1C3
;   rows 16-31  DLI: background $84, CTRL 320; 320A: 4 bytes of $AA at hpos 40
;               -> positions 80, 82, ... 110 in P2C2
;   rows 32-47  320C: 2 bytes of $C6, palette 5, at hpos 60 -> positions
;               120-123 and 128-131 in P5C2
;   rows 48-63  DLI: background $C4, CTRL 160A; 160A characters (CHARBASE $E0):
;               $55 then $FF at hpos 100 -> positions 200-207 P3C1, 208-215 P3C3
;   rows 64-    DLI: background $00, empty lists
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

dli_index = $80

        CART_16K
reset:
        CPU_INIT
        lda #$46
        sta P1C3
        lda #$1C
        sta P2C2
        lda #$36
        sta P5C2
        lda #$94
        sta P3C1
        lda #$D8
        sta P3C3
        lda #$E0
        sta CHARBASE
        SET_DLL dll
frame:
        WAIT_VBLANK
        lda #0                  ; vertical blank: start the frame afresh
        sta dli_index
        sta BACKGRND
        lda #CTRL_160A
        sta CTRL
        WAIT_DISPLAY
        jmp frame

nmi:
        pha
        txa
        pha
        ldx dli_index
        lda dli_background,x
        sta BACKGRND
        lda dli_ctrl,x
        sta CTRL
        inc dli_index
        pla
        tax
        pla
        rti

no_interrupt:
        rti

dli_background: .byte $84, $C4, $00
dli_ctrl:       .byte CTRL_320, CTRL_160A, CTRL_160A

characters:     .byte 0, 1

; The extended header of the first zone also clears the write mode that the
; 320C zone leaves behind.
list_160a:      .byte <solid, $40, >solid, (1 << 5) | (32 - 4), 20
                .byte 0, 0
list_320a:      .byte <stripes, $40, >stripes, (2 << 5) | (32 - 4), 40
                .byte 0, 0
list_320c:      .byte <c_bytes, $C0, >c_bytes, (5 << 5) | (32 - 2), 60
                .byte 0, 0
list_chars:     .byte <characters, $60, >characters, (3 << 5) | (32 - 2), 100
                .byte 0, 0
empty_list:     .byte 0, 0

dll:
        .byte $0F, >empty_list, <empty_list     ; scanlines 16-31
        .byte $0F, >list_160a, <list_160a       ; 32-47
        .byte $8F, >list_320a, <list_320a       ; 48-63, DLI before
        .byte $0F, >list_320c, <list_320c       ; 64-79
        .byte $8F, >list_chars, <list_chars     ; 80-95, DLI before
        .byte $8F, >empty_list, <empty_list     ; 96-111, DLI before
        REPEAT 10
        .byte $0F, >empty_list, <empty_list
        REPEND

; Direct graphics: MARIA reads line n of a zone at the data address plus
; n * 256, so every page of 0xD000-0xDFFF holds the same bytes.
solid   = $D000
stripes = $D004
c_bytes = $D008
        ORG $D000
        REPEAT 16
        .byte $FF, $FF, $FF, $FF
        .byte $AA, $AA, $AA, $AA
        .byte $C6, $C6
        ds.b 246, 0
        REPEND

; Character graphics: every line of characters 0 and 1.
        ORG $E000
        REPEAT 16
        .byte $55, $FF
        ds.b 254, 0
        REPEND

        ORG $FFFA
        .word nmi, reset, no_interrupt
