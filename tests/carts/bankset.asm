; SuperGame bankset, 2 x 128 KB: the CPU reads the colours from the first
; set, which has no bars; MARIA reads the bars from the second.
TYPE = $2002
IMAGE_BANKS = 8
CODE_BANK = 7
WINDOW = $8000
AREA = $4000
BANKSET = 1
GAME = 0
        MAC SELECT
        sta $8000
        ENDM
        MAC ZONES
        .byte 0, 1
        .byte 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0
        ENDM
        MAC SET_UP_RAM
        ENDM
        include "banks.h"
