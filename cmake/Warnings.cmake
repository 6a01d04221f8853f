# Our own code builds with these warnings; JUCE's module sources keep the framework's flags.
add_library(qd_warnings INTERFACE)
add_library(qd::warnings ALIAS qd_warnings)
target_compile_options(qd_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    -Wcast-align -Wunused -Wnull-dereference -Wdouble-promotion -Wformat=2
    -Wno-missing-field-initializers)

# Declares one subsystem library: qd_add_library(name SOURCES ... ) with an alias qd::name.
function(qd_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
    add_library(qd_${name} STATIC ${ARG_SOURCES})
    add_library(qd::${name} ALIAS qd_${name})
    target_include_directories(qd_${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(qd_${name} PRIVATE qd::warnings)
endfunction()
