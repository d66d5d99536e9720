; Goes wrong the ways a debugger should catch: a BRK at 0xC002, whose
; interrupt handler returns past it, then a jump to 0x5000, where a 16 KB
; cartridge holds nothing.
        processor 6502
        include "k7800.h"
        include "k7800_cart.h"

        CART_16K
reset:
        lda #$01
        brk                     ; at $C002; the byte after it is skipped
        .byte $EA
        jmp $5000               ; at $C004
irq:
        rti

        ORG $FFFA
        .word irq, reset, irq
