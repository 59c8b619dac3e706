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

# Gives the suite SUITE of TARGET (registered above) a COST: CTest starts the costliest tests
# first when it has no timings of its own (a fresh clone), so a suite of minutes does not start
# among the last and keep a machine with few cores waiting on it alone at the end. The optional
# PROCESSORS is how many of the suite's job slots it takes: a suite that keeps a core busy and
# times how fast it is served takes two, so that on two cores only one test runs beside it.
function(corvanta_test_suite_cost target suite cost)
    set(processors 1)
    if(ARGC GREATER 3)
        set(processors ${ARGV3})
    endif()
    if(NOT TARGET ${target})
        return()
    endif()
    # CTest's if(TEST) does not see the tests its files add: the listing is searched instead.
    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    file(APPEND "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake"
         "if(EXISTS \"${list_file}\")\n"
         "  file(READ \"${list_file}\" listed)\n"
         "  string(FIND \"\${listed}\" \"add_test([==[${suite}]==] \" at)\n"
         "  if(at GREATER -1)\n"
         "    set_tests_properties([==[${suite}]==] PROPERTIES COST ${cost} PROCESSORS ${processors})\n"
         "  endif()\n"
         "endif()\n")
endfunction()

# Runs the suite LATER of TARGET only after the suite EARLIER of the same target has ended,
# whatever its result (DEPENDS orders, it skips nothing). CTest starts the tests others wait for
# first, with the fixtures' setups, the costliest of them first. A suite that takes two job
# slots starts only when two are free at once, and with the queue full that happens only at
# its end: on two cores the descriptor-limited floods (85 s, about one core busy) started last
# and ran alone, the other core idle. Made the first of the run this way, it runs beside one
# other test from the start instead.
function(corvanta_test_suite_after target later earlier)
    if(NOT TARGET ${target})
        return()
    endif()
    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    file(APPEND "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake"
         "if(EXISTS \"${list_file}\")\n"
         "  file(READ \"${list_file}\" listed)\n"
         "  string(FIND \"\${listed}\" \"add_test([==[${later}]==] \" later_at)\n"
         "  string(FIND \"\${listed}\" \"add_test([==[${earlier}]==] \" earlier_at)\n"
         "  if(later_at GREATER -1 AND earlier_at GREATER -1)\n"
         "    set_tests_properties([==[${later}]==] PROPERTIES DEPENDS [==[${earlier}]==])\n"
         "  endif()\n"
         "endif()\n")
endfunction()
