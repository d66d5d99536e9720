; Puts colour {1} at 0x4000 and a bar of {2} bytes on the sixteen lines at
; 0x5000-0x5FFF of the cartridge RAM.
        MAC RAM_FILL
        lda #{1}
        sta $4000
        ldx #15
.page:
        txa
        clc
        adc #$50
        sta $82
        lda #0
        sta $81
        ldy #7
.col:
        lda #0
        cpy #{2}
        bcs .store
        lda #$FF
.store:
        sta ($81),y
        dey
        bpl .col
        dex
        bpl .page
        ENDM
