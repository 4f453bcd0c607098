# Turns the styles text into the C++ source of its built-in copy, so the file
# and the copy compiled into the program cannot differ.
#   cmake -DINPUT=<styles.txt> -DOUTPUT=<file.inc> -P gen_styles_text.cmake
# The output holds one initialiser list of the file's bytes, in order.
if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "gen_styles_text: INPUT and OUTPUT are required")
endif()
file(READ "${INPUT}" Hex HEX)
string(LENGTH "${Hex}" HexLength)
math(EXPR ByteCount "${HexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," Bytes "${Hex}")
# Sixteen bytes a line keeps the file readable in a diff.
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 Group)
string(REGEX REPLACE "(${Group})" "\\1\n" Bytes "${Bytes}")
set(Text "// Generated from styles.txt by tools/gen_styles_text.cmake; do not edit.\n")
string(APPEND Text "// ${ByteCount} bytes.\n${Bytes}\n")
# Written only when changed, so an unchanged text does not rebuild its users.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" Old)
  if(Old STREQUAL Text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${Text}")
