; Activision, 128 KB: the eight 16 KB banks in the window at 0xA000, picked
; by a write to 0xFF80 + bank; our code sits in the fixed 8 KB at 0xE000,
; the second half of bank 3.
TYPE = $0100
IMAGE_BANKS = 8
CODE_BANK = 3
WINDOW = $A000
AREA = $4000
BANKSET = 0
GAME = 0
        MAC SELECT
        tay
        sta $FF80,y
        ENDM
        MAC ZONES
        .byte 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0
        ENDM
        MAC SET_UP_RAM
        ENDM
        include "banks.h"
