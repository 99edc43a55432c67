# Flags shared by every target of the project.
add_library(quizrun_common INTERFACE)
target_compile_options(quizrun_common INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
target_compile_definitions(quizrun_common INTERFACE _FILE_OFFSET_BITS=64)
# GCC 12 reports std::string concatenations as overlapping copies at -O2 and above (a known
# false positive of its -Wrestrict).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(quizrun_common INTERFACE -Wno-restrict)
endif()

if(QUIZRUN_SANITIZER)
    string(REPLACE ";" "," _san "${QUIZRUN_SANITIZER}")
    target_compile_options(quizrun_common INTERFACE -fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(quizrun_common INTERFACE -fsanitize=${_san})
elseif(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    # The programs read untrusted packages: the hardening Debian gives its own packages (checked
    # buffer functions, stack protector, read-only relocations bound at start).
    target_compile_options(quizrun_common INTERFACE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong
                                                    -fstack-clash-protection -fcf-protection)
    target_link_options(quizrun_common INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()
