# The facts of a build, written into a source file when the build is configured: the short
# hash of the source revision, whether tracked files had uncommitted changes, the UTC build
# time (SOURCE_DATE_EPOCH, when set, stands for "now", so a build can be reproduced) and the
# short name of the account. Included by appkit/CMakeLists.txt; also runs as a script:
#   cmake -DQD_FACTS_SOURCE_DIR=<tree> -DQD_FACTS_OUTPUT=<file> -DQD_FACTS_VERSION=<x.y.z> -P BuildFacts.cmake

set(QD_FACTS_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/BuildFacts.cpp.in")

# The account's name without a domain ("DOMAIN\name", "name@host") and without characters
# that have no place in a short name.
function(qd_build_account_name out)
    set(name "$ENV{USER}")
    if(name STREQUAL "")
        set(name "$ENV{USERNAME}")
    endif()
    if(name STREQUAL "")
        set(name "$ENV{LOGNAME}")
    endif()
    if(name STREQUAL "")
        # Containers and service accounts often set none of them.
        execute_process(COMMAND whoami OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    string(REGEX REPLACE "^.*\\\\" "" name "${name}")
    string(REGEX REPLACE "@.*$" "" name "${name}")
    string(REGEX REPLACE "[^A-Za-z0-9._-]" "" name "${name}")
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

# Writes the facts of the tree at source_dir into output; git_files receives the files whose
# change (a commit, a checkout) makes the facts stale.
function(qd_write_build_facts source_dir output version git_files)
    set(QD_FACTS_COMMIT "")
    set(QD_FACTS_DIRTY false)
    set(watched "")

    find_program(QD_GIT_PROGRAM git)
    if(QD_GIT_PROGRAM)
        execute_process(COMMAND "${QD_GIT_PROGRAM}" -C "${source_dir}" rev-parse --short=8 HEAD
                        OUTPUT_VARIABLE commit RESULT_VARIABLE failed
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT failed AND commit MATCHES "^[0-9a-f]+$")
            set(QD_FACTS_COMMIT "${commit}")

            # Tracked files only: untracked ones (build folders, links to dependencies) are
            # not part of the revision. No optional locks, so a build never writes the index.
            execute_process(COMMAND "${QD_GIT_PROGRAM}" --no-optional-locks -C "${source_dir}"
                                    status --porcelain --untracked-files=no
                            OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
            if(NOT failed AND NOT changes STREQUAL "")
                set(QD_FACTS_DIRTY true)
            endif()

            execute_process(COMMAND "${QD_GIT_PROGRAM}" -C "${source_dir}" rev-parse --path-format=absolute --git-path HEAD
                            OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            execute_process(COMMAND "${QD_GIT_PROGRAM}" -C "${source_dir}" symbolic-ref -q HEAD
                            OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            if(EXISTS "${head}")
                list(APPEND watched "${head}")
            endif()
            if(NOT branch STREQUAL "")
                execute_process(COMMAND "${QD_GIT_PROGRAM}" -C "${source_dir}" rev-parse --path-format=absolute --git-path "${branch}"
                                OUTPUT_VARIABLE ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
                if(EXISTS "${ref}")
                    list(APPEND watched "${ref}")
                endif()
            endif()
        endif()
    endif()

    string(TIMESTAMP QD_FACTS_STAMP "%Y%m%d%H%M%S" UTC)
    qd_build_account_name(QD_FACTS_BUILDER)
    set(QD_FACTS_VERSION "${version}")
    configure_file("${QD_FACTS_TEMPLATE}" "${output}" @ONLY)
    set(${git_files} "${watched}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    qd_write_build_facts("${QD_FACTS_SOURCE_DIR}" "${QD_FACTS_OUTPUT}" "${QD_FACTS_VERSION}" unused)
endif()
