# cmake -DIN=<tsv> -DOUT=<file> -P GenerateVendorTable.cmake
# Turns the vendor list (id in hexadecimal, a tab, the name; '#' starts a
# comment line) into the rows of a C table sorted by id, one
# {0x00000002u, "name"}, per line. A malformed line or a repeated id fails
# the build.
file(READ ${IN} text)
# CMake's list separator and brackets must not act inside names; the names
# become C string literals
string(REPLACE ";" "@SEMICOLON@" text "${text}")
string(REPLACE "[" "@LBRACKET@" text "${text}")
string(REPLACE "]" "@RBRACKET@" text "${text}")
string(REPLACE "\r" "" text "${text}")
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

string(REPEAT "[0-9A-F]" 8 hex8)
set(rows "")
foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "^#")
        continue()
    endif()
    if(NOT line MATCHES "^0x(${hex8})\t([^\t]+)$")
        message(FATAL_ERROR "${IN}: malformed line: ${line}")
    endif()
    list(APPEND rows "${CMAKE_MATCH_1}\t${CMAKE_MATCH_2}")
endforeach()
list(SORT rows)

get_filename_component(in_name ${IN} NAME)
set(out "/* generated from ${in_name}: do not edit */\n")
set(last_id "")
foreach(row IN LISTS rows)
    string(SUBSTRING "${row}" 0 8 id)
    string(SUBSTRING "${row}" 9 -1 name)
    if(id STREQUAL last_id)
        message(FATAL_ERROR "${IN}: vendor id 0x${id} is listed twice")
    endif()
    set(last_id "${id}")
    string(APPEND out "{0x${id}u, \"${name}\"},\n")
endforeach()
string(REPLACE "@SEMICOLON@" ";" out "${out}")
string(REPLACE "@LBRACKET@" "[" out "${out}")
string(REPLACE "@RBRACKET@" "]" out "${out}")
file(WRITE ${OUT}.tmp "${out}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
