; SuperGame, 256 KB: a few of its sixteen banks, and a bank byte past the
; last bank, which wraps to bank 1.
TYPE = $0002
IMAGE_BANKS = 16
CODE_BANK = 15
WINDOW = $8000
AREA = $4000
BANKSET = 0
GAME = 0
        MAC SELECT
        sta $8000
        ENDM
        MAC ZONES
        .byte 0, 0, 5, 0, 9, 0, 14, 0, 15, 0, 17, 0
        ENDM
        MAC SET_UP_RAM
        ENDM
        include "banks.h"
