# Writes a C++ header that holds SQL script files as byte arrays, the way the program's resources hold them:
# every line ends in CR LF, whatever the line ends of the file.
#   cmake -DOUTPUT=<header> -DSCRIPTS=<id>=<file>,<id>=<file>... -P EmbedScripts.cmake
string(REPLACE "," ";" scripts "${SCRIPTS}")
set(body "")
set(table "")
foreach(entry ${scripts})
  string(REGEX MATCH "^([0-9]+)=(.*)$" matched "${entry}")
  if(NOT matched)
    message(FATAL_ERROR "EmbedScripts: bad entry '${entry}'")
  endif()
  set(id ${CMAKE_MATCH_1})
  file(READ "${CMAKE_MATCH_2}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPLACE "0x0d,0x0a," "0x0a," bytes "${bytes}")
  string(REPLACE "0x0a," "0x0d,0x0a," bytes "${bytes}")
  string(LENGTH "${bytes}" length)
  math(EXPR size "${length} / 5")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],))" "\\1\n    " bytes "${bytes}")
  string(APPEND body "inline constexpr unsigned char kScript${id}[] = {\n    ${bytes}0x00};\n")
  string(APPEND table "    {${id}, kScript${id}, ${size}},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from the SQL script files; do not edit.\n"
"#pragma once\n\n"
"namespace kxembedded {\n\n"
"${body}\n"
"struct Script {\n    unsigned id;\n    const unsigned char* bytes;\n    unsigned size;\n};\n\n"
"inline constexpr Script kScripts[] = {\n${table}};\n\n"
"}  // namespace kxembedded\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
