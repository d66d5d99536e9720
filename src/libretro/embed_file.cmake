# Turns a binary file into a C++ array definition:
#   cmake -DINPUT=in.bin -DOUTPUT=out.cpp -DHEADER=name.h -DNAME=kArray -P embed_file.cmake
# The array's size is NAME followed by "Size".
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${bytes}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " body "${body}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT} by embed_file.cmake.\n"
  "#include \"${HEADER}\"\n\n"
  "const uint8_t ${NAME}[] = {\n  ${body}\n};\n"
  "const size_t ${NAME}Size = ${size};\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
