; Pieces every small cartridge of ours starts with.

; The header and the start of a 16 KB cartridge at 0xC000-0xFFFF.
        MAC CART_16K
        ORG $C000 - 128
        A78_HEADER $4000
        ORG $C000
        ENDM

; The same, with the cartridge-type word {1} in the header.
        MAC CART_16K_TYPED
        ORG $C000 - 128
        A78_HEADER_TYPED $4000, {1}
        ORG $C000
        ENDM

; The CPU as a cartridge wants it: interrupts off, binary mode, stack at 0xFF.
        MAC CPU_INIT
        sei
        cld
        ldx #$FF
        txs
        ENDM

; Waits for the vertical blank (MSTAT bit 7 set) ...
        MAC WAIT_VBLANK
.display:
        lda MSTAT
        bpl .display
        ENDM

; ... and for its end: the CPU is then in the slice before scanline 17.
        MAC WAIT_DISPLAY
.blank:
        lda MSTAT
        bmi .blank
        ENDM

; Points MARIA at the display-list list {1}.
        MAC SET_DLL
        lda #>{1}
        sta DPPH
        lda #<{1}
        sta DPPL
        ENDM
