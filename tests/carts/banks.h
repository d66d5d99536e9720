; The body of our bank-switching test cartridges. Each 16 KB bank of the
; image starts with its own colour ((bank + 1) * 16 + 4) and number, a small
; routine, and at offset 0x1000 sixteen lines of a bar that is (bank & 7) + 1
; bytes long. The screen shows one 16-line zone per entry of the cartridge's
; zone list, from screen row 0 on: the interrupt before the zone writes the
; entry's bank byte through SELECT, reads the colour where the entry says
; (WINDOW or AREA) and makes it the background; MARIA draws the bar from the
; same place, so a wrong bank shows as a wrong colour (CPU) or a wrong bar
; (MARIA).
;
; The cartridge sets, before including this file:
;   TYPE         cartridge-type word of the header
;   IMAGE_BANKS  16 KB banks in the image (in each set, for a bankset image)
;   CODE_BANK    the bank that holds our code at its offset 0x2000, run at 0xE000
;   WINDOW       where the switched banks appear
;   AREA         the second place a zone may read (0x4000 or 0x8000)
;   BANKSET      1: a second set of banks follows, which only MARIA reads;
;                the CPU's set then has no bars
;   GAME         1: no switching in the interrupts; the main loop calls every
;                bank's routine, switching on every scanline, and the zones
;                show the colours the routines found
; and the macros SELECT (A = bank byte; may use Y), ZONES (pairs of bank byte,
; 0 = read WINDOW or 1 = read AREA) and SET_UP_RAM (run once at start).

        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

zone        = $80
dll_ram     = $2200             ; display-list list, built at start
list_window = $2280             ; the three display lists, copied at start
list_area   = $2288
list_empty  = $2290
seen        = $2300             ; GAME: the colour each bank's routine read

SETS = BANKSET + 1
IMAGE_BYTES = IMAGE_BANKS * $4000 * SETS

; ---- header ----
        ORG 0
        .byte 3
        .byte "ATARI7800"
        ds.b 39, 0
        .byte (IMAGE_BYTES >> 24) & $FF, (IMAGE_BYTES >> 16) & $FF
        .byte (IMAGE_BYTES >> 8) & $FF, IMAGE_BYTES & $FF
        .byte (TYPE >> 8) & $FF, TYPE & $FF
        .byte 1, 1                      ; joysticks
        .byte 0                         ; NTSC
        ds.b 42, 0
        .byte "ACTUAL CART DATA STARTS HERE"

; One bank's first 8 KB; {1} bank number, {2} 1 = with bars.
        MAC BANK_BODY
        .byte ((({1}) + 1) << 4 | 4) & $FF, {1}
        ds.b 14, 0
        lda WINDOW                      ; offset 0x10: the routine GAME calls
        ldx WINDOW + 1
        sta seen,x
        rts
        ds.b $1000 - $10 - 10, 0
        REPEAT 16
        IF {2}
        ds.b (({1}) & 7) + 1, $FF
        ds.b 256 - ((({1}) & 7) + 1), 0
        ELSE
        ds.b 256, 0
        ENDIF
        REPEND
        ENDM

; Banks {1} up to {2} - 1 of the set that starts {3} bytes into the ROM,
; with bars when {4} is 1.
        MAC BODIES
BANK    SET ({1})
        IF ({2}) > ({1})
        REPEAT ({2}) - ({1})
        ORG 128 + ({3}) + BANK * $4000
        BANK_BODY BANK, {4}
        ds.b $2000, 0
BANK    SET BANK + 1
        REPEND
        ENDIF
        ENDM

CPU_BARS = 1 - BANKSET

        BODIES 0, CODE_BANK, 0, CPU_BARS

        ORG 128 + CODE_BANK * $4000
        RORG $C000
        BANK_BODY CODE_BANK, CPU_BARS
reset:
        CPU_INIT
        lda #$0F
        sta P0C3
        ldx #lists_end - lists - 1
.copy:
        lda lists,x
        sta list_window,x
        dex
        bpl .copy
        jsr build_dll
        SET_UP_RAM
        SET_DLL dll_ram
frame:
        WAIT_VBLANK
        lda #0
        sta zone
        sta BACKGRND
        lda #CTRL_160A
        sta CTRL
        WAIT_DISPLAY
        IF GAME
        ; Every scanline of the display: the next bank in, and its routine run.
        ldy #0
.line:
        sta WSYNC
        tya
        and #7
        SELECT
        jsr WINDOW + $10
        iny
        cpy #220
        bne .line
        ENDIF
        jmp frame

; A blank zone for scanlines 16-31, one zone per entry of the zone list
; (each with an interrupt before it), then blank zones with one more
; interrupt that clears the background.
build_dll:
        ldy #0
        lda #$0F
        jsr .entry_empty
        ldx #0
.zone:
        lda #$8F
        sta dll_ram,y
        lda #>list_window
        sta dll_ram + 1,y
        lda zone_table + 1,x
        beq .window
        lda #<list_area
        bne .low
.window:
        lda #<list_window
.low:
        sta dll_ram + 2,y
        iny
        iny
        iny
        inx
        inx
        cpx #zone_table_end - zone_table
        bne .zone
        lda #$8F
        jsr .entry_empty
        ldx #12
.blank:
        lda #$0F
        jsr .entry_empty
        dex
        bne .blank
        rts
.entry_empty:
        sta dll_ram,y
        lda #>list_empty
        sta dll_ram + 1,y
        lda #<list_empty
        sta dll_ram + 2,y
        iny
        iny
        iny
        rts

nmi:
        pha
        txa
        pha
        tya
        pha
        lda zone
        cmp #(zone_table_end - zone_table) / 2
        bcs .after
        asl
        tax
        lda zone_table,x
        IF GAME
        tax
        lda seen,x
        jmp .paint
        ELSE
        SELECT
        lda zone_table + 1,x
        bne .area
        lda WINDOW
        jmp .paint
.area:
        lda AREA
        ENDIF
.paint:
        sta BACKGRND
        inc zone
        jmp .out
.after:
        lda #0
        sta BACKGRND
.out:
        pla
        tay
        pla
        tax
        pla
        rti
no_interrupt:
        rti

zone_table:
        ZONES
zone_table_end:

; 160A, direct, palette 0, 8 bytes wide at position 40.
lists:
        .byte <(WINDOW + $1000), $40, >(WINDOW + $1000), 32 - 8, 20, 0, 0, 0
        .byte <(AREA + $1000), $40, >(AREA + $1000), 32 - 8, 20, 0, 0, 0
        .byte 0, 0
lists_end:

        ds.b $FFFA - ., 0
        .word nmi, reset, no_interrupt

        REND
        BODIES CODE_BANK + 1, IMAGE_BANKS, 0, CPU_BARS
        IF BANKSET
        BODIES 0, IMAGE_BANKS, IMAGE_BANKS * $4000, 1
        ENDIF
