# cmake -D EXE=<test binary> -D OUT=<file> -D TIMEOUT=<s> -P CorvantaListSuites.cmake
cmake_policy(VERSION 3.25)
# Writes one add_test() per GoogleTest suite of EXE into OUT.
execute_process(COMMAND "${EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "listing the tests of ${EXE} failed (${rc}): ${err}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(seen "")
foreach(line IN LISTS lines)
    # Suite lines start in column 0 ("Suite." or "Prefix/Suite/0.  # TypeParam = ...").
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
        set(suite "${CMAKE_MATCH_1}")
        if(NOT suite IN_LIST seen)
            list(APPEND seen "${suite}")
            string(APPEND script
                "add_test([==[${suite}]==] \"${EXE}\" [==[--gtest_filter=${suite}.*]==])\n"
                "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${TIMEOUT})\n")
        endif()
    endif()
endforeach()
file(WRITE "${OUT}" "${script}")
