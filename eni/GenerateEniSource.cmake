# cmake -DIN=<xml> -DOUT_DIR=<dir> -P GenerateEniSource.cmake
# Writes MasterENI.h and MasterENI.cpp holding the bytes of <xml>.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# 16 bytes per line
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUT_DIR}/MasterENI.h.tmp
"/* generated from eni/MasterENI.xml: do not edit */
#ifndef MASTER_ENI_H
#define MASTER_ENI_H

#include \"EcType.h\"

extern const EC_T_BYTE  MasterENI_xml_data[];
extern const EC_T_DWORD MasterENI_xml_data_size;

#endif /* MASTER_ENI_H */
")
file(WRITE ${OUT_DIR}/MasterENI.cpp.tmp
"/* generated from eni/MasterENI.xml: do not edit */
#include \"MasterENI.h\"

const EC_T_BYTE MasterENI_xml_data[${size}] = {
    ${bytes}
};
const EC_T_DWORD MasterENI_xml_data_size = ${size};
")
file(COPY_FILE ${OUT_DIR}/MasterENI.h.tmp ${OUT_DIR}/MasterENI.h ONLY_IF_DIFFERENT)
file(COPY_FILE ${OUT_DIR}/MasterENI.cpp.tmp ${OUT_DIR}/MasterENI.cpp ONLY_IF_DIFFERENT)
