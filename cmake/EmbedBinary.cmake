# cadenzo_embed_binary(<target> <symbol> <file>)
# Links <file> into <target> through an assembler .incbin, which is fast for
# files of megabytes (no hex arrays to compile). C++ sees it as
#   extern "C" const unsigned char <symbol>_data[];
#   extern "C" const unsigned long long <symbol>_size;
# The file is a configure dependency: when it changes or goes missing, CMake
# runs again and the caller's existence check reports it. A file made during
# the build (cadenzo_embed_binary(... GENERATED)) is a build dependency instead.
function(cadenzo_embed_binary target symbol file)
    cmake_parse_arguments(PARSE_ARGV 3 EMBED "GENERATED" "" "")
    set(asm ${CMAKE_BINARY_DIR}/generated/${symbol}.S)
    file(CONFIGURE OUTPUT ${asm} CONTENT [[
    .section .rodata
    .global @symbol@_data
    .type @symbol@_data, @object
    .balign 64
@symbol@_data:
    .incbin "@file@"
@symbol@_end:
    .size @symbol@_data, @symbol@_end - @symbol@_data
    .global @symbol@_size
    .type @symbol@_size, @object
    .balign 8
@symbol@_size:
    .quad @symbol@_end - @symbol@_data
    .size @symbol@_size, 8
    .section .note.GNU-stack,"",@progbits
]] @ONLY)
    set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${file})
    target_sources(${target} PRIVATE ${asm})
    if(NOT EMBED_GENERATED)
        set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    endif()
endfunction()
