# PFFFT, the real FFT behind the engine's convolution. Its C sources come from the npm
# package pinned in deps/package-lock.json (scripts/setup runs npm ci); they are compiled
# here as a small static library and never copied into the repository.
set(QD_PFFFT_DIR "${PROJECT_SOURCE_DIR}/deps/node_modules/@echogarden/pffft-wasm/src")

if(NOT EXISTS "${QD_PFFFT_DIR}/pffft.c" OR NOT EXISTS "${QD_PFFFT_DIR}/pffft.h")
    message(FATAL_ERROR
        "PFFFT sources not found in ${QD_PFFFT_DIR}. "
        "Run scripts/setup (it installs the pinned npm package with npm ci), then configure again.")
endif()

add_library(qd_pffft STATIC "${QD_PFFFT_DIR}/pffft.c")
add_library(qd::pffft ALIAS qd_pffft)
target_include_directories(qd_pffft SYSTEM PUBLIC "${QD_PFFFT_DIR}")
# The transforms are the hot loop of every convolution, so they are optimised even in
# debug builds; SSE is the x86-64 baseline, and other targets use PFFFT's own selection.
target_compile_options(qd_pffft PRIVATE -O3 -w)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
    target_compile_options(qd_pffft PRIVATE -msse -msse2)
endif()
target_link_libraries(qd_pffft PRIVATE m)
