; All six display modes side by side, two to a zone (a zone's read mode is
; CTRL's, set by a display-list interrupt before it), then kangaroo mode and
; two-byte characters. Every object is four graphics bytes wide, so its width
; on screen shows how many positions a byte covers: 32 in 160A, 320A and
; 320D, 16 in 160B, 320B and 320C. Left objects start at position 16, right
; ones at 160. Screen rows with the default first line 32 (scanline = row + 32),
; background $04 unless said:
;   rows  0-15  read mode 00: 160A bytes $1B, palette 1: per byte transparent,
;               P1C1, P1C2, P1C3, two positions each (16-47);
;               160B bytes $E4, palette 4: P5C3, P4C2, two positions each (160-175)
;   rows 16-31  read mode 11: 320A bytes $F0, palette 2: four positions P2C2,
;               four transparent (16-47);
;               320C bytes $F6, palette 5: P5C2, P5C2, P6C2, P6C2 (160-175)
;   rows 32-47  read mode 10: 320D bytes $FF, palette 6: P4C3 and P4C2 by
;               turns (16-47);
;               320B bytes $9B, palette 0: P0C3, background, P0C1, P0C3 (160-175)
;   rows 48-63  kangaroo: 160A bytes $FF in P1C3 (16-47) under two bytes $1B of
;               palette 2 (24-39), whose zero pixels cover it with background
;   rows 64-79  two-byte characters, 160A: two characters of $55, $FF at hpos
;               100: P3C1, P3C3, P3C1, P3C3, eight positions each (200-231)
;   rows 80-    background $00, empty lists
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

dli_index = $80

        CART_16K
reset:
        CPU_INIT
        ldx #colours_end - colours - 1
.colours:
        lda colours,x
        ldy colour_registers,x
        sta $00,y
        dex
        bpl .colours
        lda #>char_graphics
        sta CHARBASE
        SET_DLL dll
frame:
        WAIT_VBLANK
        lda #0                  ; vertical blank: start the frame afresh
        sta dli_index
        lda #$04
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

colour_registers:
        .byte P0C1, P0C3, P1C1, P1C2, P1C3, P2C1, P2C2, P2C3, P3C1, P3C3
        .byte P4C2, P4C3, P5C2, P5C3, P6C2
colours:
        .byte $54, $F8, $46, $1C, $36, $C8, $88, $D6, $94, $D8
        .byte $28, $68, $B6, $A8, $7A
colours_end:

dli_background: .byte $04, $04, $04, $04, $00
dli_ctrl:       .byte CTRL_320, CTRL_320D, CTRL_160A | CTRL_KANGAROO
                .byte CTRL_160A | CTRL_WIDE_CHARS, CTRL_160A

characters:     .byte 0, 0

; Extended headers throughout, so each object says its own write mode.
list_160:       .byte <bytes_160a, $40, >bytes_160a, (1 << 5) | (32 - 4), 8
                .byte <bytes_160b, $C0, >bytes_160b, (4 << 5) | (32 - 4), 80
                .byte 0, 0
list_320ac:     .byte <bytes_320a, $40, >bytes_320a, (2 << 5) | (32 - 4), 8
                .byte <bytes_320c, $C0, >bytes_320c, (5 << 5) | (32 - 4), 80
                .byte 0, 0
list_320db:     .byte <bytes_320d, $40, >bytes_320d, (6 << 5) | (32 - 4), 8
                .byte <bytes_320b, $C0, >bytes_320b, (0 << 5) | (32 - 4), 80
                .byte 0, 0
list_kangaroo:  .byte <bytes_320d, $40, >bytes_320d, (1 << 5) | (32 - 4), 8
                .byte <bytes_160a, $40, >bytes_160a, (2 << 5) | (32 - 2), 12
                .byte 0, 0
list_chars:     .byte <characters, $60, >characters, (3 << 5) | (32 - 2), 100
                .byte 0, 0
empty_list:     .byte 0, 0

dll:
        .byte $0F, >empty_list, <empty_list     ; scanlines 16-31
        .byte $0F, >list_160, <list_160         ; 32-47
        .byte $8F, >list_320ac, <list_320ac     ; 48-63, DLI before
        .byte $8F, >list_320db, <list_320db     ; 64-79, DLI before
        .byte $8F, >list_kangaroo, <list_kangaroo ; 80-95, DLI before
        .byte $8F, >list_chars, <list_chars     ; 96-111, DLI before
        .byte $8F, >empty_list, <empty_list     ; 112-127, DLI before
        REPEAT 10
        .byte $0F, >empty_list, <empty_list
        REPEND

; Direct graphics: MARIA reads line n of a zone at the data address plus
; n * 256, so every page of 0xD000-0xDFFF holds the same bytes.
bytes_160a = $D000
bytes_160b = $D004
bytes_320a = $D008
bytes_320c = $D00C
bytes_320d = $D010
bytes_320b = $D014
        ORG $D000
        REPEAT 16
        .byte $1B, $1B, $1B, $1B
        .byte $E4, $E4, $E4, $E4
        .byte $F0, $F0, $F0, $F0
        .byte $F6, $F6, $F6, $F6
        .byte $FF, $FF, $FF, $FF
        .byte $9B, $9B, $9B, $9B
        ds.b 232, 0
        REPEND

; Character graphics: every line of character 0, two bytes wide.
char_graphics = $E000
        ORG $E000
        REPEAT 16
        .byte $55, $FF
        ds.b 254, 0
        REPEND

        ORG $FFFA
        .word nmi, reset, no_interrupt
