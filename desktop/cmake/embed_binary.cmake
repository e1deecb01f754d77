# Turns any file into a C++ source that defines its bytes as a
# std::span<const std::uint8_t>, so the program carries the file and never
# reads it at run time.
#
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name> -P embed_binary.cmake

foreach(arg INPUT OUTPUT SYMBOL)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "embed_binary.cmake needs -D${arg}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# One line of the source per 32 bytes keeps the generated file readable.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")

get_filename_component(input_name "${INPUT}" NAME)
set(source "// Generated from ${input_name} at build time; do not edit.\n")
string(APPEND source "#include <cstdint>\n#include <span>\n\n")
string(APPEND source "namespace norvex::embedded {\n\n")
string(APPEND source "namespace {\n")
string(APPEND source "const std::uint8_t ${SYMBOL}_bytes[] = {\n${bytes}\n};\n")
string(APPEND source "}  // namespace\n\n")
string(APPEND source "extern const std::span<const std::uint8_t> ${SYMBOL};\n")
string(APPEND source "const std::span<const std::uint8_t> ${SYMBOL}{${SYMBOL}_bytes, sizeof ${SYMBOL}_bytes};\n\n")
string(APPEND source "}  // namespace norvex::embedded\n")

file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
