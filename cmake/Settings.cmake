# Build-time settings of the program. They are cache variables so that a
# release build sets its own values; the defaults point at the reference
# service on this machine's loopback address.
set(ZELKA_APP_VERSION "1.3" CACHE STRING "Version shown in the status bar")
set(ZELKA_FILE_VERSION "1.3.0.0" CACHE STRING "a.b.c.d written into the executables' .fileversion section")

set(ZELKA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${ZELKA_GENERATED_DIR})

# Adds the ELF .fileversion section that GetFileVersionStr reads.
function(zelka_embed_file_version target)
    set(src ${ZELKA_GENERATED_DIR}/fileversion_${target}.c)
    file(WRITE ${src}
        "__attribute__((section(\".fileversion\"), used)) static const char zelka_file_version[] = \"${ZELKA_FILE_VERSION}\";\n")
    target_sources(${target} PRIVATE ${src})
endfunction()
