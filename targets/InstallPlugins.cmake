# Installs the built plug-ins for the user named by HOME: the VST3 bundle (QD_VST3_BINARY is the
# module inside it, Contents/<arch>/<name>.so) into ~/.vst3 and the CLAP module (QD_CLAP_BINARY)
# into ~/.clap, the folders the hosts look in. The brand font's licence (QD_FONT_LICENCE) goes
# into the bundle's resources and beside the CLAP module. file(INSTALL) puts DESTDIR in front.
if("$ENV{HOME}" STREQUAL "")
    message(FATAL_ERROR "HOME is not set: no user folder to install the plug-ins into")
endif()
get_filename_component(arch_folder "${QD_VST3_BINARY}" DIRECTORY)
get_filename_component(contents "${arch_folder}" DIRECTORY)
get_filename_component(bundle "${contents}" DIRECTORY)
get_filename_component(bundle_name "${bundle}" NAME)
get_filename_component(clap_name "${QD_CLAP_BINARY}" NAME_WE)
foreach(built IN ITEMS "${QD_VST3_BINARY}" "${QD_CLAP_BINARY}")
    if(NOT EXISTS "${built}")
        message(FATAL_ERROR "${built} is missing: build the project first")
    endif()
endforeach()

file(INSTALL DESTINATION "$ENV{HOME}/.vst3" TYPE DIRECTORY FILES "${bundle}" USE_SOURCE_PERMISSIONS)
file(INSTALL DESTINATION "$ENV{HOME}/.vst3/${bundle_name}/Contents/Resources" TYPE FILE
     RENAME "Michroma-OFL.txt" FILES "${QD_FONT_LICENCE}")
file(INSTALL DESTINATION "$ENV{HOME}/.clap" TYPE SHARED_LIBRARY FILES "${QD_CLAP_BINARY}")
file(INSTALL DESTINATION "$ENV{HOME}/.clap" TYPE FILE RENAME "${clap_name} Michroma-OFL.txt" FILES "${QD_FONT_LICENCE}")
