# Writes a C++ source that holds text files as byte arrays, for the cabinet library, which
# links no framework and so cannot use its resource compiler. Run as a script:
#   cmake -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DINPUTS=<id>=<path>|... -P EmbedTexts.cmake
# Each <id> becomes `const char <id>[]` (the bytes and a terminating zero) and
# `const int <id>Size` (the byte count without the zero).
set(source "// Generated from the cabinet table texts; edit those, not this file.\n\n")
string(APPEND source "namespace ${NAMESPACE}\n{\n")
string(REPLACE "|" ";" inputs "${INPUTS}")
foreach(entry IN LISTS inputs)
    string(FIND "${entry}" "=" split)
    string(SUBSTRING "${entry}" 0 ${split} id)
    math(EXPR from "${split} + 1")
    string(SUBSTRING "${entry}" ${from} -1 path)
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND source "extern const char ${id}[];\nextern const int ${id}Size;\n")
    string(APPEND source "const char ${id}[] = {\n    ${bytes}'\\0' };\n")
    string(APPEND source "const int ${id}Size = ${size};\n\n")
endforeach()
string(APPEND source "} // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${source}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
