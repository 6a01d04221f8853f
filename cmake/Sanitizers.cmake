# AddressSanitizer + UndefinedBehaviorSanitizer (QD_SANITIZE) or ThreadSanitizer
# (QD_SANITIZE_THREAD) for every target of the build.
option(QD_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)

if(QD_SANITIZE AND QD_SANITIZE_THREAD)
    message(FATAL_ERROR "AddressSanitizer and ThreadSanitizer cannot be combined")
endif()

if(QD_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(QD_SANITIZE_THREAD)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
