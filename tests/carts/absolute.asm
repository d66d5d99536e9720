; Absolute, 64 KB: banks 0 and 1 at 0x4000 (bank bytes 1 and 2), then the
; fixed 32 KB's first bank at 0x8000.
TYPE = $0200
IMAGE_BANKS = 4
CODE_BANK = 3
WINDOW = $4000
AREA = $8000
BANKSET = 0
GAME = 0
        MAC SELECT
        sta $8000
        ENDM
        MAC ZONES
        .byte 1, 0, 2, 0, 1, 1
        ENDM
        MAC SET_UP_RAM
        ENDM
        include "banks.h"
