# Builds files into a library as byte arrays, for the cabinet library, which links no framework
# and so cannot use the framework's resource compiler. One call makes one resource set:
#
#   include(EmbedTexts.cmake)
#   qd_embed_texts(<target> OUTPUT <file.cpp> NAMESPACE <ns> FILES <path>...)
#
# Each file gets an identifier made of its name: letters and digits kept, each "." turned into
# "_", every other character dropped, and a leading "_" when it would start with a digit
# ("1x12-open.toml" gives _1x12open_toml). In namespace <ns> the generated source defines, for
# each file, `const char <id>[]` (the bytes and a terminating zero) and `const int <id>Size`
# (the byte count without the zero), and for the set, in the order of FILES:
#   const char* const namedResourceList[]  the identifiers
#   const char* const originalFilenames[]  the file names
#   const char* const resourceBytes[]      the arrays
#   const int resourceSizes[]              their sizes
#   const int namedResourceListSize        the count
# The file runs itself as the generating script (cmake -P) at build time.

if(CMAKE_SCRIPT_MODE_FILE)
    cmake_minimum_required(VERSION 3.25)
    set(source "// Generated from the files of a resource set; edit those, not this file.\n\n")
    string(APPEND source "namespace ${NAMESPACE}\n{\n")
    string(REPLACE "|" ";" inputs "${INPUTS}")
    set(ids "")
    set(names "")
    set(sizes "")
    foreach(path IN LISTS inputs)
        get_filename_component(name "${path}" NAME)
        string(REGEX REPLACE "[^A-Za-z0-9.]" "" id "${name}")
        string(REPLACE "." "_" id "${id}")
        if(id MATCHES "^[0-9]")
            set(id "_${id}")
        endif()
        if(id IN_LIST ids)
            message(FATAL_ERROR "Two files of one resource set have the identifier ${id}")
        endif()
        list(APPEND ids "${id}")
        list(APPEND names "${name}")

        file(READ "${path}" hex HEX)
        string(LENGTH "${hex}" digits)
        math(EXPR size "${digits} / 2")
        list(APPEND sizes "${size}")
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
        string(APPEND source "extern const char ${id}[];\nextern const int ${id}Size;\n")
        string(APPEND source "const char ${id}[] = {\n    ${bytes}'\\0' };\n")
        string(APPEND source "const int ${id}Size = ${size};\n\n")
    endforeach()

    list(LENGTH ids count)
    string(APPEND source "extern const char* const namedResourceList[];\n")
    string(APPEND source "extern const char* const originalFilenames[];\n")
    string(APPEND source "extern const char* const resourceBytes[];\n")
    string(APPEND source "extern const int resourceSizes[];\n")
    string(APPEND source "extern const int namedResourceListSize;\n\n")
    string(APPEND source "const char* const namedResourceList[] = {\n")
    foreach(id IN LISTS ids)
        string(APPEND source "    \"${id}\",\n")
    endforeach()
    string(APPEND source "};\n\nconst char* const originalFilenames[] = {\n")
    foreach(name IN LISTS names)
        string(APPEND source "    \"${name}\",\n")
    endforeach()
    string(APPEND source "};\n\nconst char* const resourceBytes[] = {\n")
    foreach(id IN LISTS ids)
        string(APPEND source "    ${id},\n")
    endforeach()
    string(APPEND source "};\n\nconst int resourceSizes[] = {\n")
    foreach(size IN LISTS sizes)
        string(APPEND source "    ${size},\n")
    endforeach()
    string(APPEND source "};\n\nconst int namedResourceListSize = ${count};\n")
    string(APPEND source "} // namespace ${NAMESPACE}\n")

    file(WRITE "${OUTPUT}.tmp" "${source}")
    file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
    file(REMOVE "${OUTPUT}.tmp")
    return()
endif()

set(QD_EMBED_TEXTS_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(qd_embed_texts target)
    cmake_parse_arguments(ARG "" "OUTPUT;NAMESPACE" "FILES" ${ARGN})
    string(REPLACE ";" "|" inputs "${ARG_FILES}")
    get_filename_component(set_name "${ARG_OUTPUT}" NAME_WE)
    add_custom_command(OUTPUT "${ARG_OUTPUT}"
        COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${ARG_OUTPUT}" "-DNAMESPACE=${ARG_NAMESPACE}"
                "-DINPUTS=${inputs}" -P "${QD_EMBED_TEXTS_SCRIPT}"
        DEPENDS "${QD_EMBED_TEXTS_SCRIPT}" ${ARG_FILES}
        COMMENT "Embedding the resource set ${set_name}"
        VERBATIM)
    target_sources(${target} PRIVATE "${ARG_OUTPUT}")
endfunction()
