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
endif()
