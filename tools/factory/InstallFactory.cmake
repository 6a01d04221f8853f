# Installs the built factory folder (QD_FACTORY_FOLDER: the packs, the set list, the faces
# folder the art generator draws and the brand font's licence) into the factory folder the product
# reads first: on Linux the user's data folder (XDG_DATA_HOME when it is an absolute path,
# else ~/.local/share) / Brackenfold / Riri/Quillmere Davi / Factory, so no root is needed; on
# Windows the common application data folder. file(INSTALL) puts DESTDIR in front.
if(WIN32)
    file(TO_CMAKE_PATH "$ENV{ProgramData}" data)
else()
    set(data "$ENV{XDG_DATA_HOME}")
    if(NOT IS_ABSOLUTE "${data}")
        if("$ENV{HOME}" STREQUAL "")
            message(FATAL_ERROR "HOME is not set: no user data folder to install the factory devices into")
        endif()
        set(data "$ENV{HOME}/.local/share")
    endif()
endif()
set(target "${data}/Brackenfold/Riri/Quillmere Davi/Factory")

file(GLOB packs "${QD_FACTORY_FOLDER}/*.vantrellrig.zip")
if(NOT packs OR NOT EXISTS "${QD_FACTORY_FOLDER}/sets/QuillmereDavi.txt")
    message(FATAL_ERROR "no factory devices in ${QD_FACTORY_FOLDER}: build the project first")
endif()
file(INSTALL DESTINATION "${target}" TYPE FILE FILES ${packs})
file(INSTALL DESTINATION "${target}/sets" TYPE FILE FILES "${QD_FACTORY_FOLDER}/sets/QuillmereDavi.txt")
# The product's artwork (tools/artgen) and the licence of the font its face is set in.
if(NOT EXISTS "${QD_FACTORY_FOLDER}/Faces/QuillmereDavi/dashboard.webp" OR NOT EXISTS "${QD_FACTORY_FOLDER}/Michroma-OFL.txt")
    message(FATAL_ERROR "no artwork in ${QD_FACTORY_FOLDER}/Faces: build the project first")
endif()
file(INSTALL DESTINATION "${target}" TYPE DIRECTORY FILES "${QD_FACTORY_FOLDER}/Faces")
file(INSTALL DESTINATION "${target}" TYPE FILE FILES "${QD_FACTORY_FOLDER}/Michroma-OFL.txt")
