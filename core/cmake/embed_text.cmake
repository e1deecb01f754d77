# Turns a text file into a C++ source that defines it as a std::string_view,
# so the program carries the file and never reads it at run time.
#
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name> -P embed_text.cmake
#
# The text goes into a raw string literal. Its delimiter must not occur in the
# text; a text that contains it stops the build rather than being cut short.

foreach(arg INPUT OUTPUT SYMBOL)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "embed_text.cmake needs -D${arg}=...")
  endif()
endforeach()

set(delimiter "norvex_embedded")
file(READ "${INPUT}" text)
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter ${delimiter}")
endif()

get_filename_component(input_name "${INPUT}" NAME)
set(source "// Generated from ${input_name} at build time; do not edit.\n")
string(APPEND source "#include <string_view>\n\n")
string(APPEND source "namespace norvex::embedded {\n\n")
string(APPEND source "namespace {\n")
string(APPEND source "const char ${SYMBOL}_text[] = R\"${delimiter}(")
string(APPEND source "${text}")
string(APPEND source ")${delimiter}\";\n")
string(APPEND source "}  // namespace\n\n")
string(APPEND source "extern const std::string_view ${SYMBOL};\n")
string(APPEND source "const std::string_view ${SYMBOL}{${SYMBOL}_text, sizeof ${SYMBOL}_text - 1};\n\n")
string(APPEND source "}  // namespace norvex::embedded\n")

# Write through a temporary file so an unchanged text does not force a rebuild.
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
