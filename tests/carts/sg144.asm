; SuperGame, 144 KB: the image's first 16 KB at 0x4000, banks 0-7 after it.
TYPE = $000A
IMAGE_BANKS = 9
CODE_BANK = 8
WINDOW = $8000
AREA = $4000
BANKSET = 0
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
