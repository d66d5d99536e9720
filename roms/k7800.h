; Register addresses of the console, for our 6502 programs.

INPTCTRL = $01      ; BIOS/cartridge switch (TIA address)
VBLANK   = $01      ; after INPTCTRL is locked; bit 7 grounds INPT0-3
INPT0    = $08      ; controller 1 right button, two-button mode (active high)
INPT1    = $09      ; controller 1 left button, two-button mode (active high)
INPT2    = $0A      ; controller 2 right button, two-button mode (active high)
INPT3    = $0B      ; controller 2 left button, two-button mode (active high)
INPT4    = $0C      ; controller 1 any button, one-button mode (active low)
INPT5    = $0D      ; controller 2 any button, one-button mode (active low)
AUDC0    = $15
AUDC1    = $16
AUDF0    = $17
AUDF1    = $18
AUDV0    = $19
AUDV1    = $1A

BACKGRND = $20
P0C1     = $21
P0C2     = $22
P0C3     = $23
WSYNC    = $24
P1C1     = $25
P1C2     = $26
P1C3     = $27
MSTAT    = $28
P2C1     = $29
P2C2     = $2A
P2C3     = $2B
DPPH     = $2C
P3C1     = $2D
P3C2     = $2E
P3C3     = $2F
DPPL     = $30
P4C1     = $31
P4C2     = $32
P4C3     = $33
CHARBASE = $34
P5C1     = $35
P5C2     = $36
P5C3     = $37
OFFSET   = $38
P6C1     = $39
P6C2     = $3A
P6C3     = $3B
CTRL     = $3C
P7C1     = $3D
P7C2     = $3E
P7C3     = $3F

SWCHA    = $280     ; joystick directions, active low
SWACNT   = $281     ; port A direction, 1 = output
SWCHB    = $282     ; console switches, active low; bits 2, 4: 0 = two buttons
SWBCNT   = $283     ; port B direction, 1 = output
INTIM    = $284     ; the RIOT timer's count
TIMINT   = $285     ; bit 7: the timer passed zero
TIM1T    = $294     ; load the timer: one count a cycle
TIM8T    = $295     ; ... every 8 cycles
TIM64T   = $296     ; ... every 64 cycles
T1024T   = $297     ; ... every 1024 cycles

; CTRL values
CTRL_DMA_OFF = $60
CTRL_DMA_ON  = $40
CTRL_160A    = $40  ; DMA on, read mode 00
CTRL_320     = $43  ; DMA on, read mode 11 (320A/320C)
CTRL_320D    = $42  ; DMA on, read mode 10 (320D/320B)
CTRL_KANGAROO   = $04  ; zero pixels cover what is under them
CTRL_WIDE_CHARS = $10  ; characters two graphics bytes wide

; The 128-byte header of a cartridge image; {1} is the ROM size in bytes, {2}
; the cartridge-type word (bit 6: a POKEY at 0x0450). Assemble it at the
; ROM's start address minus 128.
        MAC A78_HEADER_TYPED
        A78_HEADER_PORTS {1}, {2}, 1, 1         ; two joysticks
        ENDM

; The same with the controllers {3} (left port) and {4} (right): 1 joystick,
; 3 paddles.
        MAC A78_HEADER_PORTS
        .byte 1                                 ; header version
        .byte "ATARI7800"                       ; bytes 1-9
        ds.b 39, 0                              ; bytes 10-48: title and spare
        .byte ({1} >> 24) & $FF, ({1} >> 16) & $FF, ({1} >> 8) & $FF, {1} & $FF
        .byte ({2} >> 8) & $FF, {2} & $FF       ; cartridge type
        .byte {3}, {4}                          ; controllers
        .byte 0                                 ; NTSC
        ds.b 42, 0
        .byte "ACTUAL CART DATA STARTS HERE"    ; bytes 100-127
        ENDM

; A header with cartridge type 0: no extra hardware.
        MAC A78_HEADER
        A78_HEADER_TYPED {1}, 0
        ENDM
