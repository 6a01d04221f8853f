# Cross build for Windows x86-64 with Debian's MinGW-w64 (GCC, posix thread model), tests run
# under Wine. Configure line (scripts/windows-deps builds the prefix first, scripts/test does both):
#
#   cmake -G Ninja -S . -B build/windows -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
#         -DQD_WINDOWS_PREFIX=build/windows-deps/prefix -DQD_BUILD_BENCH=OFF
#
# QD_WINDOWS_PREFIX holds what Debian ships only for the host: libpng, libjpeg-turbo, libwebp
# and GoogleTest cross-built from Debian's sources, and the nlohmann-json headers with a CMake
# folder of their own (see scripts/windows-deps for why each is there).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QD_MINGW_TRIPLE x86_64-w64-mingw32)
# The -posix compilers: std::thread, std::mutex and std::future need the posix thread model.
set(CMAKE_C_COMPILER ${QD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QD_MINGW_TRIPLE}-windres)
# CMake cannot derive the binutils' prefix from a compiler name that ends in -posix.
set(CMAKE_AR ${QD_MINGW_TRIPLE}-ar)
set(CMAKE_RANLIB ${QD_MINGW_TRIPLE}-ranlib)
set(CMAKE_OBJDUMP ${QD_MINGW_TRIPLE}-objdump)
set(CMAKE_STRIP ${QD_MINGW_TRIPLE}-strip)

if(NOT QD_WINDOWS_PREFIX)
    set(QD_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../build/windows-deps/prefix")
endif()
get_filename_component(QD_WINDOWS_PREFIX "${QD_WINDOWS_PREFIX}" ABSOLUTE)
set(QD_WINDOWS_PREFIX "${QD_WINDOWS_PREFIX}" CACHE PATH "Cross prefix built by scripts/windows-deps")
# try_compile projects read this file again and need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QD_WINDOWS_PREFIX)

# Libraries, headers and packages come only from the MinGW tree and the cross prefix, never
# from the host; programs (juceaide, wine64) come from the host.
set(CMAKE_FIND_ROOT_PATH "/usr/${QD_MINGW_TRIPLE}" "${QD_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (QdJuce.cmake asks it for libpng, libjpeg and zlib) reads only the cross .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${QD_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${QD_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Debian's JUCE package is the framework's sources plus a prebuilt juceaide that runs on the
# host: its CMake config is the host's, found here by its own folder.
if(NOT JUCE_DIR)
    set(JUCE_DIR "/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5" CACHE PATH "Debian's JUCE CMake config")
endif()

# Everything static, so the modules and programs need only the system's DLLs (no
# libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll beside them).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run through Wine.
find_program(QD_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(QD_WINE64 wine64)
if(QD_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${QD_WINE64}")
endif()
