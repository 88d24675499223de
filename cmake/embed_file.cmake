# Turns a binary file into a C++ source that defines its bytes, so that the
# program carries its font with it and needs no file at run time.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated at build time from the font file; do not edit.\n"
"#include <cstddef>\n"
"#include <cstdint>\n"
"namespace platform::render {\n"
"extern const std::uint8_t embedded_font_bytes[];\n"
"extern const std::size_t embedded_font_size;\n"
"const std::uint8_t embedded_font_bytes[] = {\n${bytes}\n};\n"
"const std::size_t embedded_font_size = ${byte_count};\n"
"}\n")
