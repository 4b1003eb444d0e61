# Writes a C++ source that returns the bytes of a text file as a string_view, so that large built-in
# texts stay readable files in the tree instead of one giant literal.
# Usage: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DHEADER=<include> -DFUNCTION=<qualified name> -P embed_text.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Twenty bytes a line keeps the generated file diffable and the compiler's lines short.
string(REGEX REPLACE "(('[^']*',){20})" "\\1\n    " bytes "${bytes}")
get_filename_component(input_name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp
"// Generated at build time from ${input_name} by cmake/embed_text.cmake; edit that file instead.
#include \"${HEADER}\"

namespace vq {
namespace {

constexpr char kBytes[${byte_count} + 1] = {
    ${bytes}'\\0'};

}  // namespace

std::string_view ${FUNCTION}() { return std::string_view(kBytes, ${byte_count}); }

}  // namespace vq
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
