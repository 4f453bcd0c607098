# The maker's notice and web address the uninstaller shows, set when
# configuring: -DQS_MAKER_NOTICE="..." -DQS_MAKER_URL="https://...". The
# address goes to xdg-open as its one argument when the user clicks the link,
# so it must be a web or mail address: the scheme http, https or mailto (any
# other, such as javascript: or file:, is refused), which also keeps it from
# starting with "-" and being read as an option. Included by Main/CMakeLists.txt; a ctest
# runs it as a script (cmake -DQS_MAKER_URL=... -P) to check what it refuses.
set(QS_MAKER_NOTICE "Qorvane Studio is made by its maker." CACHE STRING
    "The maker's notice the uninstaller shows")
set(QS_MAKER_URL "https://example.com/" CACHE STRING
    "The maker's web address the uninstaller links to")

if(QS_MAKER_URL MATCHES "^-")
  message(FATAL_ERROR "QS_MAKER_URL must not start with \"-\": \"${QS_MAKER_URL}\"")
endif()
if(NOT QS_MAKER_URL MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:[^ \t\r\n]+$")
  message(FATAL_ERROR
    "QS_MAKER_URL must be a web address with a scheme and no blanks (https://...): \"${QS_MAKER_URL}\"")
endif()
string(TOLOWER "${QS_MAKER_URL}" qs_url_lower)
if(NOT qs_url_lower MATCHES "^(https?|mailto):")
  message(FATAL_ERROR
    "QS_MAKER_URL must be an http, https or mailto address: \"${QS_MAKER_URL}\"")
endif()
if(QS_MAKER_NOTICE MATCHES "[\r\n]")
  message(FATAL_ERROR "QS_MAKER_NOTICE must be one line")
endif()

# Text as a C string literal of \x escapes (UTF-8 bytes), so no value can
# break out of the literal.
function(qs_c_bytes text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  set(${out} "\"${escaped}\"" PARENT_SCOPE)
endfunction()
