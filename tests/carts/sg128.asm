; SuperGame, 128 KB: banks 0-7 at 0x8000 one zone each, after a zone for
; 0x4000, where the second-to-last bank sits.
TYPE = $0002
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
        .byte 0, 1
        .byte 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0
        ENDM
        MAC SET_UP_RAM
        ENDM
        include "banks.h"
