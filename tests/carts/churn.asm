; Pours the POKEY's RANDOM bytes over the console's RAM without end, while
; all four POKEY channels play noise: nearly every byte of RAM and every
; sound sample differs from one frame to the next, the most a frame's state
; can change. The pages that mirror page zero and the stack (0x2000-0x21FF)
; are left alone: the pointer and the stack live there.
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

POKEY       = $0450
AUDCTL      = POKEY + 8
RANDOM      = POKEY + 10
SKCTL       = POKEY + 15
pointer     = $80           ; the byte being written, low then high

        CART_16K_TYPED $0040
reset:
        CPU_INIT
        lda #0
        sta SKCTL               ; reset, then release the chip
        sta AUDCTL
        lda #3
        sta SKCTL
        ldy #7
.noise:
        tya                     ; AUDF 7, 5, 3, 1
        sta POKEY-1,y
        lda #$8F                ; 17-bit noise at full volume
        sta POKEY,y
        dey
        dey
        bpl .noise
pour:
        lda #0
        sta pointer
        lda #$18
        sta pointer+1
.page:
        ldy #0
.byte:
        lda RANDOM
        sta (pointer),y
        iny
        bne .byte
        inc pointer+1
        lda pointer+1
        cmp #$20
        bne .not_mirror
        lda #$22                ; past the mirrors of page zero and the stack
        sta pointer+1
.not_mirror:
        cmp #$28
        bne .page
        jmp pour

no_interrupt:
        rti

        ORG $FFFA
        .word no_interrupt, reset, no_interrupt
