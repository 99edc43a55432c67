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

# Every test has a time limit: a test that hangs is ended by ctest and reported as timed out
# rather than holding the whole run. A folder of tests calls this first thing
# (cmake_language(DEFER CALL quizrun_default_timeouts)), so that at its end every test without a
# limit of its own gets QUIZRUN_TEST_TIMEOUT; tests discovered from GoogleTest executables get it
# where they are discovered.
function(quizrun_default_timeouts)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(t IN LISTS tests)
        get_test_property(${t} TIMEOUT timeout)
        if(NOT timeout)
            set_tests_properties(${t} PROPERTIES TIMEOUT ${QUIZRUN_TEST_TIMEOUT})
        endif()
    endforeach()
endfunction()
