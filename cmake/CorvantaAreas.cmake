# Areas of a library: one folder, one library target (static; shared with CORVANTA_SHARED_LIBS),
# the areas it may use listed.
#
#   corvanta_area(<target> DIR <folder> [SUBDIRS <folders>...] [INCLUDE_PREFIX <p>]
#                 [DEPS <area targets>...]
#                 [LIBS <other libraries>...] [PRIVATE_LIBS <libraries>...]
#                 [TEST_DEPS <targets>...])
#
# Sources are the .cpp files of the folder and of the SUBDIRS named below it (not recursive
# further; a large area keeps its concerns apart that way): tests (*_test.cpp) form the test binary
# <target>_tests, test support (*_testutil.cpp) the library <target>_testing, fuzz targets
# (*_fuzz.cpp) one libFuzzer program each. The library and its test support reuse the precompiled
# header corvanta_pch, the tests corvanta_pch_exe, when there are. Headers are included by their path below the
# library's src/ folder; INCLUDE_PREFIX (default: DIR relative to src/, plus "/") is what an
# include of this area starts with.
#
# At configure time every quoted include of the folder is checked against the areas the target
# may use (itself and the transitive closure of DEPS; tests and test support also TEST_DEPS and
# their closure): an include of an area that is not listed fails the configure, so a wrong-way
# dependency is a build error.

set_property(GLOBAL PROPERTY CORVANTA_AREAS "")

function(corvanta_area target)
    cmake_parse_arguments(A "" "DIR;INCLUDE_PREFIX;SRC_ROOT" "SUBDIRS;DEPS;LIBS;PRIVATE_LIBS;TEST_DEPS"
                          ${ARGN})
    if(NOT A_SRC_ROOT)
        set(A_SRC_ROOT ${CMAKE_CURRENT_SOURCE_DIR}/src)
    endif()
    set(dir ${A_SRC_ROOT}/${A_DIR})
    if(NOT A_INCLUDE_PREFIX)
        set(A_INCLUDE_PREFIX "${A_DIR}/")
    endif()
    set(dirs ${dir})
    foreach(sub IN LISTS A_SUBDIRS)
        list(APPEND dirs ${dir}/${sub})
    endforeach()
    set(all "")
    foreach(d IN LISTS dirs)
        file(GLOB found CONFIGURE_DEPENDS ${d}/*.cpp)
        list(APPEND all ${found})
    endforeach()
    set(lib "")
    set(tests "")
    set(testutil "")
    set(fuzz "")
    foreach(f IN LISTS all)
        if(f MATCHES "_test\\.cpp$")
            list(APPEND tests ${f})
        elseif(f MATCHES "_testutil\\.cpp$")
            list(APPEND testutil ${f})
        elseif(f MATCHES "_fuzz\\.cpp$")
            list(APPEND fuzz ${f})
        else()
            list(APPEND lib ${f})
        endif()
    endforeach()

    if(lib)
        add_library(${target} ${CORVANTA_LIBRARY_KIND} ${lib})
        corvanta_shared_library(${target})
        target_include_directories(${target} PUBLIC ${A_SRC_ROOT})
        target_link_libraries(${target} PUBLIC ${A_DEPS} ${A_LIBS}
                                        PRIVATE corvanta_warnings corvanta_sanitizers
                                                ${A_PRIVATE_LIBS})
        if(TARGET corvanta_pch)
            target_precompile_headers(${target} REUSE_FROM corvanta_pch)
        endif()
        if(CORVANTA_LIB_OPT)
            target_compile_options(${target} PRIVATE ${CORVANTA_LIB_OPT})
        endif()
        corvanta_unity(${target})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${A_SRC_ROOT})
        target_link_libraries(${target} INTERFACE ${A_DEPS} ${A_LIBS})
    endif()

    set_property(GLOBAL APPEND PROPERTY CORVANTA_AREAS ${target})
    set_property(GLOBAL PROPERTY CORVANTA_AREA_PREFIX_${target} "${A_INCLUDE_PREFIX}")
    set_property(GLOBAL PROPERTY CORVANTA_AREA_DEPS_${target} "${A_DEPS}")
    set_property(GLOBAL PROPERTY CORVANTA_AREA_TEST_DEPS_${target} "${A_TEST_DEPS}")
    set_property(GLOBAL PROPERTY CORVANTA_AREA_DIR_${target} "${dirs}")

    # Every test of the tree may use the shared test support (log capture, scratch folders).
    if(NOT target STREQUAL "corvanta_base")
        list(APPEND A_TEST_DEPS corvanta_base_testing)
    endif()
    if(CORVANTA_BUILD_TESTS AND testutil)
        add_library(${target}_testing STATIC ${testutil})
        target_link_libraries(${target}_testing PUBLIC ${target} ${A_TEST_DEPS} GTest::gtest
                                                       GTest::gmock
                                                PRIVATE corvanta_warnings corvanta_sanitizers)
        if(TARGET corvanta_pch)
            target_precompile_headers(${target}_testing REUSE_FROM corvanta_pch)
        endif()
        if(CORVANTA_LIB_OPT)
            target_compile_options(${target}_testing PRIVATE ${CORVANTA_LIB_OPT})
        endif()
        corvanta_unity(${target}_testing)
    endif()
    if(CORVANTA_BUILD_TESTS AND tests)
        add_executable(${target}_tests ${tests})
        set(testing "")
        if(TARGET ${target}_testing)
            set(testing ${target}_testing)
        endif()
        target_link_libraries(${target}_tests PRIVATE ${target} ${testing} ${A_TEST_DEPS}
                                                      ${A_PRIVATE_LIBS} GTest::gtest GTest::gmock
                                                      GTest::gtest_main corvanta_warnings
                                                      corvanta_test_sanitizers)
        if(TARGET corvanta_pch_exe)
            target_precompile_headers(${target}_tests REUSE_FROM corvanta_pch_exe)
        endif()
        if(TARGET crsqlite)
            add_dependencies(${target}_tests crsqlite)
            target_compile_definitions(${target}_tests PRIVATE
                CORVANTA_CRSQLITE_TEST_PATH="$<TARGET_FILE:crsqlite>")
        endif()
        corvanta_test_program(${target}_tests)
        corvanta_register_tests(${target}_tests)
    endif()
    if(CORVANTA_BUILD_FUZZERS)
        foreach(f IN LISTS fuzz)
            get_filename_component(n ${f} NAME_WE)
            add_executable(${n} ${f})
            target_compile_options(${n} PRIVATE -fsanitize=fuzzer,address,undefined)
            target_link_options(${n} PRIVATE -fsanitize=fuzzer,address,undefined)
            target_link_libraries(${n} PRIVATE ${target} ${A_PRIVATE_LIBS})
            corvanta_add_fuzz_run(${n} ${f})
        endforeach()
    endif()
endfunction()

# The areas `target` may use: itself and the transitive closure of its DEPS.
function(_corvanta_area_closure out)
    set(seen "")
    set(todo ${ARGN})
    while(todo)
        list(POP_FRONT todo t)
        if(t IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${t})
        # An area's test support may use what the area uses.
        if(t MATCHES "^(.+)_testing$")
            list(APPEND todo ${CMAKE_MATCH_1})
        endif()
        get_property(deps GLOBAL PROPERTY CORVANTA_AREA_DEPS_${t})
        list(APPEND todo ${deps})
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Checks every area's quoted includes against the areas it may use; call once, after every area
# of the tree is declared.
function(corvanta_check_area_includes)
    get_property(areas GLOBAL PROPERTY CORVANTA_AREAS)
    set(problems "")
    foreach(a IN LISTS areas)
        get_property(dir GLOBAL PROPERTY CORVANTA_AREA_DIR_${a})
        get_property(test_deps GLOBAL PROPERTY CORVANTA_AREA_TEST_DEPS_${a})
        _corvanta_area_closure(allowed ${a})
        _corvanta_area_closure(allowed_tests ${a} ${test_deps})
        set(files "")
        foreach(d IN LISTS dir)
            file(GLOB found ${d}/*.cpp ${d}/*.hpp)
            list(APPEND files ${found})
        endforeach()
        foreach(f IN LISTS files)
            set(may ${allowed})
            if(f MATCHES "_(test|testutil|fuzz)\\.(cpp|hpp)$")
                set(may ${allowed_tests})
            endif()
            file(STRINGS ${f} includes REGEX "^#include \"[^\"]+\"")
            foreach(line IN LISTS includes)
                string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" inc "${line}")
                set(ok FALSE)
                set(owner "")
                foreach(b IN LISTS areas)
                    get_property(prefix GLOBAL PROPERTY CORVANTA_AREA_PREFIX_${b})
                    string(FIND "${inc}" "${prefix}" at)
                    if(at EQUAL 0)
                        set(owner ${b})
                        if(b IN_LIST may)
                            set(ok TRUE)
                        endif()
                    endif()
                endforeach()
                if(owner AND NOT ok)
                    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
                    string(APPEND problems "\n  ${rel}: \"${inc}\" belongs to ${owner}, which ${a} may not use")
                endif()
            endforeach()
        endforeach()
    endforeach()
    if(problems)
        message(FATAL_ERROR "Includes across area boundaries:${problems}")
    endif()
endfunction()

# Keeps the heavy template libraries out of the headers: a header of the tree (libraries, public
# API, applications) includes no Boost (Beast, Asio), gRPC or protobuf, nlohmann, spdlog
# or Qt WebEngine header, so that only the few .cpp files that use them pay for
# parsing them. A header private to its own .cpp files is named *_internal.hpp and is exempt, as
# are test fixtures (*_testutil.hpp), which only the test programs needing the library include.
function(corvanta_check_heavy_includes)
    set(files "")
    foreach(root libs apps)
        file(GLOB_RECURSE found ${CMAKE_SOURCE_DIR}/${root}/*.hpp ${CMAKE_SOURCE_DIR}/${root}/*.h)
        list(APPEND files ${found})
    endforeach()
    list(FILTER files EXCLUDE REGEX "/node_modules/|_internal\\.hpp$|_testutil\\.hpp$")
    set(heavy "^#include <(boost/|grpc|grpcpp/|google/protobuf/|nlohmann/|spdlog/|QtWebEngine)")
    set(problems "")
    foreach(f IN LISTS files)
        file(STRINGS ${f} lines REGEX "${heavy}")
        foreach(line IN LISTS lines)
            file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
            string(APPEND problems "\n  ${rel}: ${line}")
        endforeach()
    endforeach()
    if(problems)
        message(FATAL_ERROR "Heavy library headers included from headers (move the include to the "
                            ".cpp, behind a small interface):${problems}")
    endif()
endfunction()
