# A staged install of the whole product for one user, as scripts/install runs it: with DESTDIR
# set to a folder of its own and a home of its own, the factory component puts the three packs,
# the set list, the faces folder and the font's licence under the factory path (the user's data
# folder, from XDG_DATA_HOME or from HOME), and the plug-ins component the VST3 bundle into
# ~/.vst3 and the CLAP module into ~/.clap, each with the font's licence; nothing else, byte for
# byte what the build made.
#
#   cmake -DQD_BUILD_DIR=<build> -DQD_SOURCE_DIR=<source> -DQD_WORK=<empty folder of its own>
#         [-DQD_PLUGINS=ON] -P StagedInstall.cmake
#
# Without QD_PLUGINS (a build that tests no deliverables, such as the sanitizer build) only the
# factory component is installed and checked.

set(built "${QD_BUILD_DIR}/factory/Factory")
set(artefacts "${QD_BUILD_DIR}/targets/QuillmereDavi_artefacts/Release")
set(licence "${QD_SOURCE_DIR}/deps/node_modules/@fontsource/michroma/LICENSE")
file(GLOB packs RELATIVE "${built}" "${built}/*.vantrellrig.zip")
list(LENGTH packs count)
if(NOT count EQUAL 3)
    message(FATAL_ERROR "the build made ${count} packs in ${built}, not 3")
endif()

# Each installed file (relative to the stage's root, less the home or factory path) and the
# built file it must equal.
set(faces dashboard.webp sea.webp knob-drive.webp knob-tone.webp fader-cap.webp atlas.webp sprites.txt mark.svg midi.txt)
set(bundle "Brackenfold Quillmere Davi.vst3")
set(module "Contents/x86_64-linux/Brackenfold Quillmere Davi.so")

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
    if(QD_PLUGINS)
        set(install "${QD_SOURCE_DIR}/scripts/install" "${QD_BUILD_DIR}")
    else()
        set(install "${CMAKE_COMMAND}" --install "${QD_BUILD_DIR}" --component factory)
    endif()
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${stage}" "HOME=${home}" ${xdg} ${install}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${name}: the install failed (${status}):\n${out}\n${err}")
    endif()

    set(expected)
    set(sources)
    macro(expect path source)
        list(APPEND expected "${path}")
        list(APPEND sources "${source}")
    endmacro()
    foreach(pack IN LISTS packs)
        expect("${factory}/${pack}" "${built}/${pack}")
    endforeach()
    expect("${factory}/sets/QuillmereDavi.txt" "${built}/sets/QuillmereDavi.txt")
    foreach(face IN LISTS faces)
        expect("${factory}/Faces/QuillmereDavi/${face}" "${built}/Faces/QuillmereDavi/${face}")
    endforeach()
    expect("${factory}/Michroma-OFL.txt" "${licence}")
    if(QD_PLUGINS)
        expect("${home}/.vst3/${bundle}/${module}" "${artefacts}/VST3/${bundle}/${module}")
        expect("${home}/.vst3/${bundle}/Contents/Resources/Michroma-OFL.txt" "${licence}")
        expect("${home}/.clap/Brackenfold Quillmere Davi.clap" "${artefacts}/CLAP/Brackenfold Quillmere Davi.clap")
        expect("${home}/.clap/Brackenfold Quillmere Davi Michroma-OFL.txt" "${licence}")
    endif()

    # Everything the install wrote.
    file(GLOB_RECURSE everything LIST_DIRECTORIES false "${stage}/*")
    set(found)
    foreach(path IN LISTS everything)
        string(LENGTH "${stage}" prefix)
        string(SUBSTRING "${path}" ${prefix} -1 rooted)
        list(APPEND found "${rooted}")
    endforeach()
    list(SORT found)
    set(sorted ${expected})
    list(SORT sorted)
    if(NOT found STREQUAL sorted)
        message(FATAL_ERROR "${name}: installed\n  [${found}]\nexpected\n  [${sorted}]")
    endif()
    list(LENGTH expected n)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
        list(GET expected ${i} path)
        list(GET sources ${i} source)
        execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${source}" "${stage}${path}" RESULT_VARIABLE different)
        if(different)
            message(FATAL_ERROR "${name}: ${path} differs from ${source}")
        endif()
    endforeach()
    message(STATUS "${name}: ${n} files in place")
endfunction()

check_install(from_home "")
check_install(from_xdg_data_home "${QD_WORK}/xdg/data")
