; SuperGame, 128 KB, with 16 KB of RAM at 0x4000 that the program fills with
; a colour (0xE8) and a bar of 3 bytes before the banks' zones.
TYPE = $0006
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
        include "ram_fill.h"
        MAC SET_UP_RAM
        RAM_FILL $E8, 3
        ENDM
        include "banks.h"
