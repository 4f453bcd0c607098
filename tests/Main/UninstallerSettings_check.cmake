# Run by ctest as a script: the settings file accepts the address it is given
# (QS_MAKER_URL, from the command line) and turns any text into a C literal
# of its bytes that nothing in the text can end early.
include(${CMAKE_CURRENT_LIST_DIR}/../../Main/UninstallerSettings.cmake)
qs_c_bytes("a\"b\\c)\" é" Bytes)
set(Expected "\"\\x61\\x22\\x62\\x5c\\x63\\x29\\x22\\x20\\xc3\\xa9\"")
if(NOT Bytes STREQUAL Expected)
  message(FATAL_ERROR "qs_c_bytes gave ${Bytes}, expected ${Expected}")
endif()
