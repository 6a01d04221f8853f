# A staged install of the factory component: with DESTDIR set to a folder of its own and a
# home of its own, `cmake --install <build> --component factory` puts the three packs and the
# set list under the factory path (the user's data folder, from XDG_DATA_HOME or from HOME)
# and nothing else, byte for byte what the build made.
#
#   cmake -DQD_BUILD_DIR=<build> -DQD_WORK=<empty folder of its own> -P StagedInstall.cmake

set(built "${QD_BUILD_DIR}/factory/Factory")
file(GLOB packs RELATIVE "${built}" "${built}/*.vantrellrig.zip")
list(LENGTH packs count)
if(NOT count EQUAL 3)
    message(FATAL_ERROR "the build made ${count} packs in ${built}, not 3")
endif()
set(expected ${packs} "sets/QuillmereDavi.txt")
list(SORT expected)

function(check_install name data_home)
    set(stage "${QD_WORK}/${name}/stage")
    set(home "${QD_WORK}/${name}/home")
    file(REMOVE_RECURSE "${QD_WORK}/${name}")
    file(MAKE_DIRECTORY "${stage}" "${home}")
    if(data_home STREQUAL "")
        set(xdg --unset=XDG_DATA_HOME)
        set(factory "${home}/.local/share/Brackenfold/Riri/Quillmere Davi/Factory")
    else()
        set(xdg "XDG_DATA_HOME=${data_home}")
        set(factory "${data_home}/Brackenfold/Riri/Quillmere Davi/Factory")
    endif()
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${stage}" "HOME=${home}" ${xdg}
                "${CMAKE_COMMAND}" --install "${QD_BUILD_DIR}" --component factory
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${name}: the install failed (${status}):\n${out}\n${err}")
    endif()

    # Everything the install wrote, relative to the factory folder as staged.
    file(GLOB_RECURSE everything LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/*")
    set(found)
    foreach(path IN LISTS everything)
        string(REPLACE "${stage}/" "" rooted "${stage}/${path}")
        if(NOT "/${rooted}" MATCHES "^${factory}/")
            message(FATAL_ERROR "${name}: installed outside the factory folder: /${rooted}")
        endif()
        string(LENGTH "${factory}/" prefix)
        string(SUBSTRING "/${rooted}" ${prefix} -1 inside)
        list(APPEND found "${inside}")
    endforeach()
    list(SORT found)
    if(NOT found STREQUAL expected)
        message(FATAL_ERROR "${name}: installed [${found}], expected [${expected}]")
    endif()
    foreach(path IN LISTS expected)
        execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${built}/${path}" "${stage}${factory}/${path}"
                        RESULT_VARIABLE different)
        if(different)
            message(FATAL_ERROR "${name}: ${path} differs from the build's")
        endif()
    endforeach()
    message(STATUS "${name}: ${found} in ${factory}")
endfunction()

check_install(from_home "")
check_install(from_xdg_data_home "${QD_WORK}/xdg/data")
