/* The built-in chord model image, linked in as read-only data. */
    .section .rodata.cadenzo_chord_models, "a"
    .balign 16
    .globl cadenzo_chord_models_begin
cadenzo_chord_models_begin:
    .incbin CADENZO_CHORD_MODELS_FILE
    .globl cadenzo_chord_models_end
cadenzo_chord_models_end:
    .byte 0
    .section .note.GNU-stack, "", @progbits
