; SuperGame, 128 KB, with two 16 KB RAM banks at 0x4000 (bit 5 of the bank
; byte): RAM bank 0 holds colour 0xE8 and a bar of 3, RAM bank 1 colour 0xD8
; and a bar of 6.
TYPE = $0022
IMAGE_BANKS = 8
CODE_BANK = 7
WINDOW = $8000
AREA = $4000
BANKSET = 0
GAME = 0
        MAC SELECT
        sta $8000
        ENDM
        MAC ZONES
        .byte $00, 1, $20, 1
        .byte 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0
        ENDM
        include "ram_fill.h"
        MAC SET_UP_RAM
        lda #$20
        sta $8000
        RAM_FILL $D8, 6
        lda #$00
        sta $8000
        RAM_FILL $E8, 3
        ENDM
        include "banks.h"
