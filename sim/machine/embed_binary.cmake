# Writes a C++ source that holds the bytes of a binary file:
#   cmake -DINPUT=file.bin -DOUTPUT=file.cpp -DSYMBOL=name -P embed_binary.cmake
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR length "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${bytes}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}: do not edit.\n"
  "#include <cstdint>\n"
  "extern const uint8_t ${SYMBOL}[] = {${body}};\n"
  "extern const uint32_t ${SYMBOL}_size = ${length};\n")
