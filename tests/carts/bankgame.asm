; A 128 KB SuperGame program in the way compiled games work: its main loop
; in the fixed bank switches to the next bank on every scanline and calls a
; routine there. Each zone shows the colour that bank's routine read.
TYPE = $0002
IMAGE_BANKS = 8
CODE_BANK = 7
WINDOW = $8000
AREA = $4000
BANKSET = 0
GAME = 1
        MAC SELECT
        sta $8000
        ENDM
        MAC ZONES
        .byte 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0
        ENDM
        MAC SET_UP_RAM
        ENDM
        include "banks.h"
