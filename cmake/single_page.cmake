# Makes sgrenum.html: the whole page in one file, to keep and to open with a double click
# from any folder. The style sheet goes in a <style>, the icon in a data: address, and the
# scripts (the core with its worker inside sgrenum.js first, then the page's own, in the
# order index.html loads them) inline: those of the head where they stand, so that the
# core's worker starts as early as in the folder's page, and the deferred ones in one
# <script> at the end of the body, where the deferred scripts of the folder's page run. The
# content security policy stays as strict: the inline scripts and style are allowed by
# their SHA-256 alone, and nothing is loaded.
#
#   cmake -DPAGE=web/index.html -DWEB=web -DCORE=.../sgrenum.js -DOUTPUT=... -P single_page.cmake

# The base64 of the bytes that the hexadecimal digits `hex` spell.
function(base64_of_hex hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" digits)
  set(text "")
  set(position 0)
  while(position LESS digits)
    # Three bytes (six digits) at a time, the last group padded with "=".
    math(EXPR left "${digits} - ${position}")
    if(left GREATER 6)
      set(left 6)
    endif()
    string(SUBSTRING "${hex}" ${position} ${left} group)
    string(SUBSTRING "${group}000000" 0 6 group)
    math(EXPR value "0x${group}")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 letter)
      string(APPEND text "${letter}")
    endforeach()
    if(left EQUAL 2)
      string(REGEX REPLACE "..$" "==" text "${text}")
    elseif(left EQUAL 4)
      string(REGEX REPLACE ".$" "=" text "${text}")
    endif()
    math(EXPR position "${position} + 6")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(policy_hash content out)
  string(SHA256 digest "${content}")
  base64_of_hex("${digest}" encoded)
  set(${out} "'sha256-${encoded}'" PARENT_SCOPE)
endfunction()

file(READ "${PAGE}" page)

# The scripts, in the order of their <script> elements: those the head runs as it is read
# (the core and its worker's start) in one <script> where the first of them stands, the
# deferred ones in one <script> at the end of the body.
string(REGEX MATCHALL "<script src=\"[^\"]+\"( defer)?></script>" elements "${page}")
set(head_scripts "")
set(scripts "")
foreach(element IN LISTS elements)
  string(REGEX REPLACE "<script src=\"([^\"]+)\".*" "\\1" name "${element}")
  if(name STREQUAL "sgrenum.js")
    file(READ "${CORE}" script)
  else()
    file(READ "${WEB}/${name}" script)
  endif()
  # Inside a <script>, these would end it or change how it is read.
  string(TOLOWER "${script}" lowered)
  string(FIND "${lowered}" "</script" closing)
  string(FIND "${lowered}" "<!--" comment)
  if(NOT closing EQUAL -1 OR NOT comment EQUAL -1)
    message(FATAL_ERROR "${name} holds \"</script\" or \"<!--\": it cannot go inside the page")
  endif()
  if(element MATCHES " defer>")
    string(APPEND scripts "// ${name}\n${script}\n")
    string(REPLACE "${element}\n" "" page "${page}")
  elseif(head_scripts STREQUAL "")
    string(APPEND head_scripts "// ${name}\n${script}\n")
    string(REPLACE "${element}" "@HEAD_SCRIPTS@" page "${page}")
  else()
    string(APPEND head_scripts "// ${name}\n${script}\n")
    string(REPLACE "${element}\n" "" page "${page}")
  endif()
endforeach()
if(scripts STREQUAL "")
  message(FATAL_ERROR "${PAGE} names no deferred script")
endif()

file(READ "${WEB}/style.css" style)
string(FIND "${style}" "</style" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "style.css holds \"</style\"")
endif()
file(READ "${WEB}/icon.svg" icon HEX)
base64_of_hex("${icon}" icon)

policy_hash("${scripts}" script_hash)
if(NOT head_scripts STREQUAL "")
  policy_hash("${head_scripts}" head_script_hash)
  set(script_hash "${head_script_hash} ${script_hash}")
endif()
policy_hash("${style}" style_hash)

# Replaces `from`, which the page must hold, with `to`.
function(replace_once from to)
  string(FIND "${page}" "${from}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${PAGE} does not hold ${from}")
  endif()
  string(REPLACE "${from}" "${to}" page "${page}")
  set(page "${page}" PARENT_SCOPE)
endfunction()

replace_once("script-src 'self'" "script-src ${script_hash}")
replace_once("style-src 'self'" "style-src ${style_hash}")
replace_once("img-src 'self'" "img-src data:")
replace_once("<link rel=\"stylesheet\" href=\"style.css\">" "<style>${style}</style>")
replace_once("href=\"icon.svg\"" "href=\"data:image/svg+xml;base64,${icon}\"")
replace_once("</body>" "<script>${scripts}</script>\n</body>")
if(NOT head_scripts STREQUAL "")
  replace_once("@HEAD_SCRIPTS@" "<script>${head_scripts}</script>")
endif()
file(WRITE "${OUTPUT}" "${page}")
