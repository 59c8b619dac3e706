# Registers a GoogleTest binary with CTest one suite at a time: each CTest test runs one suite
# (--gtest_filter=<suite>.*) in one process, so the start cost of a binary (large under the
# sanitizers) is paid per suite rather than per test, while `ctest -R <suite>` still selects.
# The suites are listed after each build of the binary (POST_BUILD), as gtest_discover_tests does
# for single tests.

set(CORVANTA_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CorvantaListSuites.cmake)

function(corvanta_register_test_suites target)
    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D "EXE=$<TARGET_FILE:${target}>" -D "OUT=${list_file}"
                -D "TIMEOUT=600" -P ${CORVANTA_SUITES_SCRIPT}
        BYPRODUCTS ${list_file}
        VERBATIM)
    file(WRITE ${include_file}
        "if(EXISTS \"${list_file}\")\n"
        "  include(\"${list_file}\")\n"
        "else()\n"
        "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
