; Kestrel 7800 demo cartridge: a title in 320A character mode, a band in
; 320C, a 160A playfield with two player sprites and a rolling ball over
; colour bars set by display-list interrupts, tones for the fire buttons, and
; the console switches. A POKEY on the cartridge (at 0x0450) plays a short
; tune when the demo starts.
;
; Screen layout. "Row" is the snapshot/window row with the default first line
; 32 (row = scanline - 32); "x" counts 320-mode pixels (one 160A pixel is two).
;
;   zone  scanlines  rows     content
;   0     16-31      -        nothing (above the window)
;   1     32-39      0-7      background TOP_BACK
;   2     40-47      8-15     "KESTREL 7800 DEMO", 320A characters in
;                             TITLE_COLOUR (P0C2), x 92-227
;   3     48-55      16-23    background
;   4     56-63      24-31    "F1 RESET  F2 COLOURS  F3 PAUSE", 320A
;                             characters in HELP_COLOUR, x 40-279; the DLI
;                             before this zone rewrites P0C2
;   5     64-71      32-39    background
;   6     72-79      40-47    320C band, x 0-319: stripes 8 pixels wide in
;                             P4C2, P5C2, P6C2, P7C2, repeating every 32
;   7     80-87      48-55    background
;   8-15  88-215     56-183   160A playfield, holey DMA (16-line zones): the
;                             DLI before zone 8 + i sets BACKGRND to bar i of
;                             BAR_COLOURS (the first also switches CTRL to
;                             160A). Each zone holds a brick (12 pixels:
;                             P3C1, P3C2, P3C3 stripes of 8 x, lines 0-13 of
;                             the zone) at x = 20 + 36 i; then sprite 1
;                             (palette 1), sprite 2 (palette 2), the ball
;                             (P3C1).
;   16    216-231    184-199  background FLOOR_BACK (set by the last DLI)
;   17-19 232-       -        nothing
;
; Playfield coordinates: px 0-159 (hpos, x = 2 px), py 0-127 (row = 56 + py).
; Sprites are 8 x 16 px (16 x wide, 16 rows), start at SPRITE1_X/Y and
; SPRITE2_X/Y; the ball is 4 x 8 px (ball rows 4-11 of its 16-row cell), at
; py BALL_Y, moving one px right per frame and wrapping at 160.
; Sprite rows (1 outline, 2 fill, 3 eyes): row 8 of sprite 1 is
; 1 2 2 2 2 2 2 1, rows 5-6 are 1 2 3 2 2 3 2 1.
;
; Controls: controller 1 (SWCHA bits 7-4) moves sprite 1, controller 2
; (bits 3-0) sprite 2, one px or line per frame. Controller 1's buttons play
; a square tone on channel 0 (AUDC 4, AUDF TONE_HIGH_AUDF, or TONE_LOW_AUDF
; for the second button alone, volume 15) and flash sprite 1's fill to
; FLASH_COLOUR; controller 2's buttons play noise on channel 1 and flash
; sprite 2. Reset restarts everything; Select moves to the next of four
; colour schemes (scheme k adds k x $40 to the bars' and the band's colours);
; Pause stops and restarts all movement.
;
; Memory: ROM $8000-$FFFF (32 KB). RAM: zero page $40-$FF, the playfield's
; display lists at $1800.

        processor 6502
        include "k7800.h"

ROM_START     = $8000
ROM_SIZE      = $8000
FONT          = $8000       ; 8 pages, CHARBASE
BAND          = $8800       ; 8 pages of 320C band data
HOLES_LOW     = $9000       ; holey DMA skips $9000-$9FFF and $B000-$BFFF in
SPRITES       = $A000       ; 16-line zones; the sprites' 16 pages lie between
HOLES_HIGH    = $B000
BRICKS        = $C000       ; 16 pages of the brick
PLAYDL        = $1800       ; 8 display lists, PLAYDL_STEP bytes apart

PLAY_ZONES    = 8
PLAYDL_STEP   = 32
OBJECTS       = 3           ; sprite 1, sprite 2, ball
OBJ_BALL      = 2

; Display-list header slots inside each playfield list.
SLOT_BRICK    = 0           ; 5-byte header, clears the write mode
SLOT_OBJECTS  = 5           ; then a 4-byte header per object
SLOT_END      = SLOT_OBJECTS + 4 * OBJECTS

; Page high bytes that place an object in a zone (see place_objects).
PAGE_TOP      = >SPRITES            ; zone holding the object's top
PAGE_BELOW    = >SPRITES - $10      ; the next zone down
PAGE_ABSENT   = >HOLES_HIGH         ; any other zone: every fetch a hole

X_MAX         = 152         ; 160 px minus the sprite's 8
Y_MAX         = 112         ; 128 lines minus the sprite's 16
BALL_Y        = 88
BALL_WRAP     = 160
SPRITE1_X     = 32
SPRITE1_Y     = 40
SPRITE2_X     = 112
SPRITE2_Y     = 40

; Colours.
TOP_BACK      = $00
FLOOR_BACK    = $04
TITLE_COLOUR  = $0F
HELP_COLOUR   = $1C
SPRITE1_OUTLINE = $2A
SPRITE1_FILL  = $1E
SPRITE2_OUTLINE = $9A
SPRITE2_FILL  = $AE
EYES          = $00
FLASH_COLOUR  = $0F
BALL_COLOUR   = $0F         ; P3C1, also the brick's first stripe
BRICK_COLOUR2 = $26
BRICK_COLOUR3 = $44
SCHEME_STEP   = $40
SCHEMES_MASK  = 3

; Sound.
TONE_AUDC      = 4          ; pure tone: 31400 / (2 (AUDF + 1)) Hz
TONE_HIGH_AUDF = 15         ; 981 Hz
TONE_LOW_AUDF  = 23         ; 654 Hz
TONE_VOLUME    = 15
NOISE_AUDC     = 8
NOISE_HISS_AUDF   = 6
NOISE_RUMBLE_AUDF = 24
NOISE_VOLUME   = 10

; The tune: TUNE_STEPS steps of TUNE_STEP_FRAMES frames, a melody on POKEY
; channel 1 and a bass on channel 2, both pure tones on the 64 kHz clock
; (63,921 / (2 (AUDF + 1)) Hz). AUDF 0 in the tables is a rest. The melody
; softens on the last frame of each step.
POKEY         = $0450
POKEY_AUDF1   = POKEY + 0
POKEY_AUDC1   = POKEY + 1
POKEY_AUDF2   = POKEY + 2
POKEY_AUDC2   = POKEY + 3
POKEY_AUDCTL  = POKEY + 8
POKEY_SKCTL   = POKEY + 15
TUNE_STEP_FRAMES = 8
TUNE_MELODY_AUDC = $A9      ; pure tone, volume 9
TUNE_SOFT_AUDC   = $A4
TUNE_BASS_AUDC   = $A5
TUNE_REST_AUDC   = $A0
C3 = 243
E3 = 193
F3 = 183
G3 = 163
A3 = 145
C4 = 121
E4 = 96
F4 = 91
G4 = 81
A4 = 72
B4 = 64
C5 = 60

; Console switches (SWCHB, 0 while held).
SW_RESET      = $01
SW_SELECT     = $02
SW_PAUSE      = $08

; DLIs, counted from the top of the frame.
DLI_HELP      = 0
DLI_PLAYFIELD = 1           ; the first of PLAY_ZONES bar DLIs
DLI_FLOOR     = DLI_PLAYFIELD + PLAY_ZONES
DLI_COUNT     = DLI_FLOOR + 1

; Zero page.
        SEG.U variables
        ORG $40
dli_index     ds.b 1        ; next DLI of this frame
scheme        ds.b 1        ; colour scheme 0-3
paused        ds.b 1        ; non-zero while paused
prev_switches ds.b 1        ; SWCHB at the previous frame
pressed       ds.b 1        ; switches pressed since the previous frame
directions    ds.b 1        ; move_object's argument
hue_shift     ds.b 1        ; scheme x SCHEME_STEP
zone          ds.b 1        ; place_objects: the object's top zone
zone_line     ds.b 1        ; ... its first line in that zone
hpos          ds.b 1        ; ... its horizontal position
zone_count    ds.b 1        ; ... the zone being written
obj_x         ds.b OBJECTS  ; px
obj_y         ds.b OBJECTS  ; py
dli_back      ds.b DLI_COUNT ; BACKGRND of each DLI, for the scheme
tune_step     ds.b 1        ; step of the tune under way; TUNE_STEPS once over
tune_timer    ds.b 1        ; frames left of the step; 0: the step starts

        SEG code
        ORG ROM_START - 128
        A78_HEADER_TYPED ROM_SIZE, $0040   ; a POKEY at 0x0450

; ---------------------------------------------------------------- graphics

        include "demo_font.h"
        FONT_PAGES FONT

; 320C band: each byte is four pixels; bits 7-6 take colour 2 of palette
; 4 | bits 3-2, bits 5-4 of palette 4 | bits 1-0. Every byte here is one
; colour and comes twice, so the stripes are 8 x wide. Same data on all 8
; lines.
        ORG BAND
        REPEAT 8
        REPEAT 10
        .byte $F0, $F0, $F5, $F5, $FA, $FA, $FF, $FF
        REPEND
        ds.b 256 - 80, 0
        REPEND

; Holey DMA skips these; the bytes are solid so that a fetch that should have
; been skipped shows as a bar of colour 3.
        ORG HOLES_LOW
        ds.b $1000, $FF

; The objects' graphics, 160A (2 bits a pixel, leftmost in bits 7-6). Row r
; of the 16-row cell lives in page SPRITES + 15 - r, since the zone offset
; counts down the lines: listed bottom row first. Bytes 0-1 sprite 1, 2-3
; sprite 2, 4 the ball.
        ORG SPRITES + $000
        .byte $05, $50, $44, $11, $00   ; row 15  ..1111..  1.1..1.1  ....
        ORG SPRITES + $100
        .byte $1A, $A4, $59, $65, $00   ; row 14  .122221.  11211211  ....
        ORG SPRITES + $200
        .byte $6A, $A9, $6A, $A9, $00   ; row 13  12222221  12222221  ....
        ORG SPRITES + $300
        .byte $6A, $A9, $6A, $A9, $00   ; row 12  12222221  12222221  ....
        ORG SPRITES + $400
        .byte $6A, $A9, $6A, $A9, $14   ; row 11  12222221  12222221  .11.
        ORG SPRITES + $500
        .byte $6A, $A9, $6A, $A9, $55   ; row 10  12222221  12222221  1111
        ORG SPRITES + $600
        .byte $6A, $A9, $6A, $A9, $55   ; row  9  12222221  12222221  1111
        ORG SPRITES + $700
        .byte $6A, $A9, $6A, $A9, $55   ; row  8  12222221  12222221  1111
        ORG SPRITES + $800
        .byte $6A, $A9, $6A, $A9, $55   ; row  7  12222221  12222221  1111
        ORG SPRITES + $900
        .byte $6E, $B9, $7E, $BD, $55   ; row  6  12322321  13322331  1111
        ORG SPRITES + $A00
        .byte $6E, $B9, $7E, $BD, $55   ; row  5  12322321  13322331  1111
        ORG SPRITES + $B00
        .byte $6A, $A9, $6A, $A9, $14   ; row  4  12222221  12222221  .11.
        ORG SPRITES + $C00
        .byte $6A, $A9, $6A, $A9, $00   ; row  3  12222221  12222221  ....
        ORG SPRITES + $D00
        .byte $6A, $A9, $5A, $A5, $00   ; row  2  12222221  11222211  ....
        ORG SPRITES + $E00
        .byte $1A, $A4, $15, $54, $00   ; row  1  .122221.  .111111.  ....
        ORG SPRITES + $F00
        .byte $05, $50, $05, $50, $00   ; row  0  ..1111..  ..1111..  ....

        ORG HOLES_HIGH
        ds.b $1000, $FF

; The brick: 3 bytes of 160A, colours 1, 2, 3, on the zone's lines 0-13
; (offsets 15-2); the two bottom lines stay empty.
        ORG BRICKS
        ds.b 2 * 256, 0
        REPEAT 14
        .byte $55, $AA, $FF
        ds.b 256 - 3, 0
        REPEND

; ---------------------------------------------------------------- code

        ORG $E000
        SUBROUTINE
reset:
        sei
        cld
        ldx #$FF
        txs
        ; DMA is left as it is: off from the boot ROM, on when Reset restarts
        ; the demo in the vertical blank, which this set-up fits in before the
        ; first DLI, so the picture stays while Reset is held.
        lda #0
        sta AUDV0
        sta AUDV1
        sta AUDC0
        sta AUDC1
        ldx #$40
.clear:
        sta $00,x
        inx
        bne .clear
        ; The POKEY from reset, silent, then running.
        sta POKEY_SKCTL
        sta POKEY_AUDCTL
        lda #TUNE_REST_AUDC
        sta POKEY_AUDC1
        sta POKEY_AUDC2
        lda #3
        sta POKEY_SKCTL
        ; Both controllers in two-button mode, their buttons on INPT0-INPT3.
        ; The BIOS may hand over with INPTCTRL still open, where a write to
        ; VBLANK's address would switch the BIOS in: lock it first (once
        ; locked, the same write is VBLANK's and harmless).
        lda #$07
        sta INPTCTRL
        lda #0
        sta VBLANK
        sta SWCHB
        lda #$14
        sta SWBCNT

        ldx #OBJECTS - 1
.start:
        lda start_x,x
        sta obj_x,x
        lda start_y,x
        sta obj_y,x
        dex
        bpl .start

        jsr build_playfield
        jsr place_objects
        jsr set_scheme

        ldx #FIXED_COLOURS - 1
.colours:
        ldy colour_registers,x
        lda colour_values,x
        sta $0000,y
        dex
        bpl .colours

        lda SWCHB
        sta prev_switches
        lda #>dll
        sta DPPH
        lda #<dll
        sta DPPL
        lda #>FONT
        sta CHARBASE

        SUBROUTINE
main_loop:
.in_display:                    ; wait for the end of the picture ...
        lda MSTAT
        bmi .in_display
.in_blank:                      ; ... and the start of the vertical blank
        lda MSTAT
        bpl .in_blank
        ; What the top of the next picture needs, before scanline 16.
        lda #CTRL_320
        sta CTRL
        lda #TOP_BACK
        sta BACKGRND
        lda #TITLE_COLOUR
        sta P0C2
        lda #0
        sta dli_index

        jsr read_switches
        jsr move_objects
        jsr play_sound
        jsr play_tune
        jsr place_objects
        jmp main_loop

; Reset restarts at once; Select and Pause act when pressed, not while held.
        SUBROUTINE
read_switches:
        lda SWCHB
        lsr                     ; Reset into the carry
        bcs .no_reset
        jmp reset
.no_reset:
        lda SWCHB
        eor #$FF
        and prev_switches       ; released before, held now
        sta pressed
        lda SWCHB
        sta prev_switches
        lda pressed
        and #SW_SELECT
        beq .no_select
        lda scheme
        clc
        adc #1
        and #SCHEMES_MASK
        sta scheme
        jsr set_scheme
.no_select:
        lda pressed
        and #SW_PAUSE
        beq .no_pause
        lda paused
        eor #1
        sta paused
.no_pause:
        rts

; The bars' and the band's colours for the scheme.
        SUBROUTINE
set_scheme:
        lda scheme
        asl
        asl
        asl
        asl
        asl
        asl
        sta hue_shift
        ldx #PLAY_ZONES - 1
.bars:
        lda bar_colours,x
        clc
        adc hue_shift
        sta dli_back + DLI_PLAYFIELD,x
        dex
        bpl .bars
        lda #TOP_BACK
        sta dli_back + DLI_HELP
        lda #FLOOR_BACK
        sta dli_back + DLI_FLOOR
        ldx #3
.band:
        ldy band_registers,x
        lda band_colours,x
        clc
        adc hue_shift
        sta $0000,y
        dex
        bpl .band
        rts

        SUBROUTINE
move_objects:
        lda paused
        bne .frozen
        lda SWCHA
        lsr
        lsr
        lsr
        lsr
        ldx #0
        jsr move_object
        lda SWCHA
        and #$0F
        ldx #1
        jsr move_object
        inc obj_x + OBJ_BALL
        lda obj_x + OBJ_BALL
        cmp #BALL_WRAP
        bcc .frozen
        lda #0
        sta obj_x + OBJ_BALL
.frozen:
        rts

; Moves object X by the directions in A: bit 3 right, 2 left, 1 down, 0 up,
; each 0 while pushed.
        SUBROUTINE
move_object:
        sta directions
        and #$08
        bne .no_right
        lda obj_x,x
        cmp #X_MAX
        bcs .no_right
        inc obj_x,x
.no_right:
        lda directions
        and #$04
        bne .no_left
        lda obj_x,x
        beq .no_left
        dec obj_x,x
.no_left:
        lda directions
        and #$02
        bne .no_down
        lda obj_y,x
        cmp #Y_MAX
        bcs .no_down
        inc obj_y,x
.no_down:
        lda directions
        and #$01
        bne .no_up
        lda obj_y,x
        beq .no_up
        dec obj_y,x
.no_up:
        rts

; Controller 1's buttons: a tone on channel 0 (the divider is written before
; the control so that the tone starts with its own period); controller 2's:
; noise on channel 1. Each flashes its sprite's fill.
        SUBROUTINE
play_sound:
        lda INPT4               ; either button, active low
        bpl .tone
        lda INPT0               ; or one of them, active high
        ora INPT1
        bmi .tone
        lda #0
        sta AUDV0
        sta AUDC0
        lda #SPRITE1_FILL
        sta P1C2
        jmp .noise
.tone:
        ldx #TONE_HIGH_AUDF
        lda INPT0
        bmi .tone_pitch
        lda INPT1
        bpl .tone_pitch
        ldx #TONE_LOW_AUDF      ; the second button alone
.tone_pitch:
        stx AUDF0
        lda #TONE_AUDC
        sta AUDC0
        lda #TONE_VOLUME
        sta AUDV0
        lda #FLASH_COLOUR
        sta P1C2
.noise:
        lda INPT5
        bpl .noise_on
        lda INPT2
        ora INPT3
        bmi .noise_on
        lda #0
        sta AUDV1
        sta AUDC1
        lda #SPRITE2_FILL
        sta P2C2
        rts
.noise_on:
        ldx #NOISE_HISS_AUDF
        lda INPT2
        bmi .noise_pitch
        lda INPT3
        bpl .noise_pitch
        ldx #NOISE_RUMBLE_AUDF
.noise_pitch:
        stx AUDF1
        lda #NOISE_AUDC
        sta AUDC1
        lda #NOISE_VOLUME
        sta AUDV1
        lda #FLASH_COLOUR
        sta P2C2
        rts

; One frame of the tune. A step sets both channels on its first frame; the
; channels fall silent after the last step.
        SUBROUTINE
play_tune:
        ldx tune_step
        cpx #TUNE_STEPS
        bcs .done
        lda tune_timer
        bne .hold
        lda #TUNE_STEP_FRAMES
        sta tune_timer
        lda #TUNE_REST_AUDC
        ldy tune_melody,x
        beq .melody
        sty POKEY_AUDF1
        lda #TUNE_MELODY_AUDC
.melody:
        sta POKEY_AUDC1
        lda #TUNE_REST_AUDC
        ldy tune_bass,x
        beq .bass
        sty POKEY_AUDF2
        lda #TUNE_BASS_AUDC
.bass:
        sta POKEY_AUDC2
.hold:
        dec tune_timer
        beq .next
        lda tune_timer
        cmp #1
        bne .done
        lda tune_melody,x       ; the last frame: a rest stays a rest
        beq .done
        lda #TUNE_SOFT_AUDC
        sta POKEY_AUDC1
        rts
.next:
        inc tune_step
        lda tune_step
        cmp #TUNE_STEPS
        bne .done
        lda #TUNE_REST_AUDC
        sta POKEY_AUDC1
        sta POKEY_AUDC2
.done:
        rts

; The playfield's display lists in RAM: the brick, one header per object,
; the end. place_objects fills in the objects' page and position.
        SUBROUTINE
build_playfield:
        ldy #0                  ; offset of the zone's list from PLAYDL
        ldx #0                  ; zone
.zone:
        lda #<BRICKS
        sta PLAYDL + SLOT_BRICK + 0,y
        lda #$40                ; extended, direct, write mode 0
        sta PLAYDL + SLOT_BRICK + 1,y
        lda #>BRICKS
        sta PLAYDL + SLOT_BRICK + 2,y
        lda #(3 << 5) | (32 - 3) ; palette 3, 3 bytes
        sta PLAYDL + SLOT_BRICK + 3,y
        lda brick_hpos,x
        sta PLAYDL + SLOT_BRICK + 4,y
        lda #0
        sta PLAYDL + SLOT_END + 0,y
        sta PLAYDL + SLOT_END + 1,y
        stx zone_count
        ldx #0
.object:
        lda object_gfx,x
        sta PLAYDL + SLOT_OBJECTS + 0,y
        lda object_palette_width,x
        sta PLAYDL + SLOT_OBJECTS + 1,y
        iny
        iny
        iny
        iny
        inx
        cpx #OBJECTS
        bne .object
        tya
        clc
        adc #PLAYDL_STEP - 4 * OBJECTS
        tay
        ldx zone_count
        inx
        cpx #PLAY_ZONES
        bne .zone
        rts

; Writes each object into the playfield's lists. In 16-line holey zones an
; object whose top is line L of zone Z (data page PAGE_TOP + L) continues
; into zone Z + 1 (page PAGE_BELOW + L): every line outside its 16 rows
; fetches from $9000-$9FFF or $B000-$BFFF, which holey DMA skips.
        SUBROUTINE
place_objects:
        ldx #OBJECTS - 1
.object:
        lda obj_y,x
        lsr
        lsr
        lsr
        lsr
        sta zone
        lda obj_y,x
        and #$0F
        sta zone_line
        lda obj_x,x
        sta hpos
        lda object_slot,x
        tay
        lda #0
        sta zone_count
.zone:
        lda zone_count
        cmp zone
        bne .not_top
        lda zone_line
        ora #PAGE_TOP
        bne .store
.not_top:
        sec
        sbc #1
        cmp zone
        bne .absent
        lda zone_line
        ora #PAGE_BELOW
        bne .store
.absent:
        lda #PAGE_ABSENT
.store:
        sta PLAYDL + 2,y
        lda hpos
        sta PLAYDL + 3,y
        tya
        clc
        adc #PLAYDL_STEP
        tay
        inc zone_count
        lda zone_count
        cmp #PLAY_ZONES
        bne .zone
        dex
        bpl .object
        rts

; Display-list interrupt: the next bar's background; the help line's colour;
; 160A from the playfield on.
        SUBROUTINE
nmi:
        pha
        txa
        pha
        ldx dli_index
        lda dli_back,x
        sta BACKGRND
        cpx #DLI_HELP
        bne .not_help
        lda #HELP_COLOUR
        sta P0C2
.not_help:
        cpx #DLI_PLAYFIELD
        bne .same_mode
        lda #CTRL_160A
        sta CTRL
.same_mode:
        inc dli_index
        pla
        tax
        pla
irq:
        rti

; ---------------------------------------------------------------- tables

start_x:        .byte SPRITE1_X, SPRITE2_X, 0
start_y:        .byte SPRITE1_Y, SPRITE2_Y, BALL_Y
object_gfx:     .byte <SPRITES, <(SPRITES + 2), <(SPRITES + 4)
object_palette_width:
        .byte (1 << 5) | (32 - 2), (2 << 5) | (32 - 2), (3 << 5) | (32 - 1)
object_slot:    .byte SLOT_OBJECTS, SLOT_OBJECTS + 4, SLOT_OBJECTS + 8
brick_hpos:     .byte 10, 28, 46, 64, 82, 100, 118, 136
bar_colours:    .byte $14, $34, $54, $74, $94, $B4, $D4, $F4
band_registers: .byte P4C2, P5C2, P6C2, P7C2
band_colours:   .byte $36, $1A, $C8, $86

colour_registers:
        .byte P1C1, P1C3, P2C1, P2C3, P3C1, P3C2, P3C3
colour_values:
        .byte SPRITE1_OUTLINE, EYES, SPRITE2_OUTLINE, EYES
        .byte BALL_COLOUR, BRICK_COLOUR2, BRICK_COLOUR3
FIXED_COLOURS = colour_values - colour_registers

tune_melody:    .byte C4, E4, G4, C5,  B4, G4, E4, G4,  F4, A4, C5, A4,  G4, G4, C5, 0
tune_bass:      .byte C3, 0, G3, 0,    E3, 0, G3, 0,    F3, 0, A3, 0,    G3, 0, C3, 0
TUNE_STEPS = . - tune_bass

title_text:     .byte "KESTREL 7800 DEMO"
TITLE_LENGTH = . - title_text
help_text:      .byte "F1 RESET  F2 COLOURS  F3 PAUSE"
HELP_LENGTH = . - help_text

; Top zones' display lists. Character headers are extended (5 bytes, bit 5
; of byte 1: indirect); byte 1 bit 7 sets the write mode that makes 320C.
empty_dl:
        .byte 0, 0
title_dl:
        .byte <title_text, $60, >title_text, 32 - TITLE_LENGTH
        .byte (320 - 8 * TITLE_LENGTH) / 4
        .byte 0, 0
help_dl:
        .byte <help_text, $60, >help_text, 32 - HELP_LENGTH
        .byte (320 - 8 * HELP_LENGTH) / 4
        .byte 0, 0
band_dl:
        .byte <BAND, $C0, >BAND, (4 << 5) | (32 - 20), 0
        .byte <(BAND + 20), $C0, >(BAND + 20), (4 << 5) | (32 - 20), 40
        .byte <(BAND + 40), $C0, >(BAND + 40), (4 << 5) | (32 - 20), 80
        .byte <(BAND + 60), $C0, >(BAND + 60), (4 << 5) | (32 - 20), 120
        .byte 0, 0

; Display-list list: byte 0 = DLI $80 | holey $40 (16-line) | lines - 1.
DLI     = $80
HOLEY16 = $40
        MAC ZONE                ; flags and lines - 1, display list
        .byte {1}, >({2}), <({2})
        ENDM
dll:
        ZONE 15, empty_dl
        ZONE 7, empty_dl
        ZONE 7, title_dl
        ZONE 7, empty_dl
        ZONE DLI | 7, help_dl
        ZONE 7, empty_dl
        ZONE 7, band_dl
        ZONE 7, empty_dl
        ZONE DLI | HOLEY16 | 15, PLAYDL + 0 * PLAYDL_STEP
        ZONE DLI | HOLEY16 | 15, PLAYDL + 1 * PLAYDL_STEP
        ZONE DLI | HOLEY16 | 15, PLAYDL + 2 * PLAYDL_STEP
        ZONE DLI | HOLEY16 | 15, PLAYDL + 3 * PLAYDL_STEP
        ZONE DLI | HOLEY16 | 15, PLAYDL + 4 * PLAYDL_STEP
        ZONE DLI | HOLEY16 | 15, PLAYDL + 5 * PLAYDL_STEP
        ZONE DLI | HOLEY16 | 15, PLAYDL + 6 * PLAYDL_STEP
        ZONE DLI | HOLEY16 | 15, PLAYDL + 7 * PLAYDL_STEP
        ZONE DLI | 15, empty_dl
        ZONE 15, empty_dl
        ZONE 15, empty_dl
        ZONE 15, empty_dl

        ORG $FFFA
        .word nmi, reset, irq
