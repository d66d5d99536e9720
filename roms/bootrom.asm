; Kestrel 7800's free boot ROM: 4 KB for 0xF000-0xFFFF that starts the
; cartridge as a console does after power-on, without the checks of the
; original BIOS.
;
; The switch at 0x0001 replaces this very page with the cartridge's, so the
; last steps run from a copy in RAM: write 0x07 (cartridge in, switch locked)
; and jump through the cartridge's own reset vector.

        processor 6502
        include "k7800.h"

HANDOFF = $2200             ; RAM the cartridge does not expect to be kept

        ORG $F000
reset:
        sei
        cld
        ldx #$FF
        txs
        lda #CTRL_DMA_OFF
        sta CTRL
        ldy #handoff_end - handoff - 1
.copy:
        lda handoff,y
        sta HANDOFF,y
        dey
        bpl .copy
        lda #0
        tay
        jmp HANDOFF

handoff:
        lda #$07
        sta INPTCTRL
        lda #0
        jmp ($FFFC)
handoff_end:

no_interrupt:
        rti

        ORG $FFFA
        .word no_interrupt      ; NMI
        .word reset             ; RESET
        .word no_interrupt      ; IRQ
