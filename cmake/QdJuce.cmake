# The JUCE modules, compiled once with the product's configuration into one static
# library. Every subsystem, the plug-in wrappers, the tests and the benchmarks link it,
# so JUCE is never compiled twice in one build.
# Debian's package uses the system's image and compression libraries instead of the copies
# JUCE carries, so they are linked here.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QD_JUCE_SYSTEM REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
# On Linux the framework's URL streams speak HTTPS only through libcurl (its own socket stream
# is plain HTTP); libcurl keeps peer and host verification on and trusts the system's CA bundle.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    pkg_check_modules(QD_CURL REQUIRED IMPORTED_TARGET libcurl)
endif()

add_library(qd_juce STATIC)
add_library(qd::juce ALIAS qd_juce)

target_link_libraries(qd_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_gui_extra
        juce::juce_opengl
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::QD_JUCE_SYSTEM
        $<$<PLATFORM_ID:Linux>:PkgConfig::QD_CURL>)

# Configuration seen by JUCE's own sources and, through the interface below, by every
# file that includes a JUCE header, so both sides agree on every class layout.
target_compile_definitions(qd_juce PUBLIC
    JUCE_WEB_BROWSER=0
    $<IF:$<PLATFORM_ID:Linux>,JUCE_USE_CURL=1,JUCE_USE_CURL=0>
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    $<$<PLATFORM_ID:Linux>:JUCE_JACK=1>
    $<$<PLATFORM_ID:Linux>:JUCE_ALSA=1>
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# The framework reads the product's name at compile time for windows that carry no title
# of their own (assistive technology); the wrappers see the same values from the plug-in target.
target_compile_definitions(qd_juce PRIVATE
    JucePlugin_Name="Quillmere Davi"
    JucePlugin_Build_Standalone=1
    JucePlugin_Enable_ARA=0
    JucePlugin_Enable_IAA=0
    JucePlugin_Build_AU=0
    JucePlugin_Build_AAX=0)

# Re-export what the modules declare (include paths, module-available flags), minus the
# plug-in identity macros that the wrapper targets define themselves.
target_include_directories(qd_juce SYSTEM INTERFACE $<TARGET_PROPERTY:qd_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(qd_juce INTERFACE
    $<FILTER:$<TARGET_PROPERTY:qd_juce,COMPILE_DEFINITIONS>,EXCLUDE,^JucePlugin_>)
set_target_properties(qd_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The framework's MemoryBlock copies an empty block with memcpy (nullptr, nullptr, 0) (every
# copy of a juce::URL without post data does, HyperlinkButton::setURL among them): harmless,
# but a fault to UBSan's nonnull check, which cannot be suppressed in a build that stops at the
# first report. Its GIF reader (which decodes the built-in dragging-hand cursor on Linux) reads
# two bytes before its buffer on the first block, inside its own object: UBSan's bounds check
# stops there too. Only the framework's own sources go without these two checks; AddressSanitizer
# still watches them.
if(QD_SANITIZE)
    target_compile_options(qd_juce PRIVATE -fno-sanitize=nonnull-attribute,bounds)
endif()
