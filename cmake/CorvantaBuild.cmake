# Shared compile settings and helpers for every library of the tree.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    # ccache caches compiles that use a precompiled header only with this sloppiness (the
    # header's macros and __TIME__ are not part of the preprocessed text it hashes).
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
                 ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
    # clang writes the header's build time into its .pch and checks the included files' times
    # against it; without this a rebuilt header never matches the cache.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
    endif()
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_library(corvanta_warnings INTERFACE)
target_compile_options(corvanta_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(CORVANTA_WERROR)
    target_compile_options(corvanta_warnings INTERFACE -Werror)
endif()

if(CORVANTA_BUILD_FUZZERS)
    # Coverage instrumentation for every library the fuzz targets link.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # libstdc++ 12 offers <expected> only when __cpp_concepts >= 202002L; clang 16 implements
    # what that level needs (conditionally trivial special members) but still reports 201907L.
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>
                        $<$<COMPILE_LANGUAGE:CXX>:-Wno-macro-redefined>)
    # The few `#pragma GCC diagnostic` lines that silence a false GCC report name warnings
    # clang does not have.
    # Two of clang's warnings GCC does not give in C++: brace elision in an aggregate with a
    # base (`JsonError{{kind, message}}` spelled `{kind, message}`), and a capture only some
    # instantiations of a generic lambda's `if constexpr` branches use.
    target_compile_options(corvanta_warnings INTERFACE -Wno-unknown-warning-option
                                                       -Wno-missing-braces
                                                       -Wno-unused-lambda-capture)
endif()

add_library(corvanta_sanitizers INTERFACE)
# The test programs' own files (corvanta_test_sanitizers) are compiled with AddressSanitizer
# alone: UBSan's checks cost 30 to 40 % of a test file's compile (a batch of the API's tests:
# 39 s against 23 s of CPU), the largest single share of the test build, while the code they
# would check there is the tests' own. The libraries and test support they link keep both, so
# the product's code runs under UBSan in every test. CORVANTA_TEST_UBSAN puts UBSan back on
# the test files too.
option(CORVANTA_TEST_UBSAN "Compile the test programs' own files with UBSan as well" OFF)
option(CORVANTA_UBSAN_POINTER_CHECKS "Keep UBSan's null and alignment checks in the sanitizer build" OFF)
option(CORVANTA_SHARED_LIBS "Build the tree's libraries as shared objects (the test build)" OFF)
add_library(corvanta_test_sanitizers INTERFACE)
if(CORVANTA_SANITIZE)
    target_compile_options(corvanta_sanitizers INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    # UBSan's null and alignment checks are off by default: together they instrument every
    # load, store and member call, and cost a third of a library batch's compile (GCC 12, -O0:
    # 58 s against 39 s for the MCP server's batch, 35 s against 23 s for a data manager
    # batch; either check alone saves nothing). A null dereference still stops under
    # AddressSanitizer as a SEGV with its stack, and x86 reads a misaligned value whole. The
    # other checks (overflow, shifts, bounds, enums, bools, returns, casts) stay.
    # CORVANTA_UBSAN_POINTER_CHECKS puts both back.
    # GCC's flow analysis then sees different paths through inlined std::variant code and
    # reports uninitialised members that are not (in the JSON value's assignment, at -O1): the
    # sanitizer build leaves -Wmaybe-uninitialized to the release build, which keeps it.
    if(NOT CORVANTA_UBSAN_POINTER_CHECKS)
        target_compile_options(corvanta_sanitizers INTERFACE -fno-sanitize=null,alignment
                               $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
    endif()
    target_link_options(corvanta_sanitizers INTERFACE -fsanitize=address,undefined)
    # With the tree's libraries shared, the dynamic linker may give an object of ours the
    # vtable of a standard library template that an uninstrumented library built without RTTI
    # exports (Qt WebEngine does, for shared-pointer control blocks): the object is whole and
    # right, but its vtable has no type_info, and the vptr check reports it as invalid. A static
    # build binds its own vtables and keeps the check.
    if(CORVANTA_SHARED_LIBS)
        target_compile_options(corvanta_sanitizers INTERFACE -fno-sanitize=vptr)
    endif()
    if(CORVANTA_TEST_UBSAN)
        target_link_libraries(corvanta_test_sanitizers INTERFACE corvanta_sanitizers)
    else()
        target_compile_options(corvanta_test_sanitizers INTERFACE -fsanitize=address
                                                                  -fno-omit-frame-pointer)
        target_link_options(corvanta_test_sanitizers INTERFACE -fsanitize=address,undefined)
    endif()
endif()

# GCC collects its garbage from 128 MB of heap on, every time the heap doubles: a large batch
# spends about a tenth of its compile there. The GCC builds that compile the tree in large
# batches (the release build, and a sanitizer build with GCC) let the heap grow to 1 GB before
# the first collection (a large batch then peaks about a third higher, 1.4 to 1.8 GB for the
# release build's data manager batch; most files never reach it): 5 to 14 % off a sanitizer
# build's compiles, 6 % of the user time of the release build's largest batches at -O3 (the data
# manager's second batch 50.4 s against 47.5 s, the MCP server's 31.0 s against 29.1 s). The
# generated code is the same. Builds for the editor's compile database keep GCC's defaults:
# clang, reading that database, refuses flags it does not use.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND (CORVANTA_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Release"))
    add_compile_options(--param=ggc-min-expand=400 --param=ggc-min-heapsize=1048576)
endif()

# Ninja runs as many jobs as the machine has cores; on a machine with many cores and little
# memory per core the sanitizer build's large batches (up to 1.8 GB each) would run it out of
# memory and the kernel would kill compilers mid-build. The compile and link jobs share pools
# sized by the machine's memory, so `-j` may ask for more and the build still fits.
# CORVANTA_COMPILE_MB / CORVANTA_LINK_MB: the memory one job of each kind is given.
if(CORVANTA_SANITIZE)
    set(CORVANTA_COMPILE_MB 1900 CACHE STRING "Memory a compile job is given (MiB)")
else()
    # A release batch of 16 files peaks at about 1.8 GB (the data manager's, GCC 12 at -O3, with
    # the larger heap above).
    set(CORVANTA_COMPILE_MB 2000 CACHE STRING "Memory a compile job is given (MiB)")
endif()
set(CORVANTA_LINK_MB 3000 CACHE STRING "Memory a link job is given (MiB)")
cmake_host_system_information(RESULT corvanta_memory_mb QUERY TOTAL_PHYSICAL_MEMORY)
# What the system, the test programs and the linker's share leave for compiles.
math(EXPR corvanta_compile_jobs "(${corvanta_memory_mb} - 2048) / ${CORVANTA_COMPILE_MB}")
math(EXPR corvanta_link_jobs "${corvanta_memory_mb} / ${CORVANTA_LINK_MB}")
if(corvanta_compile_jobs LESS 1)
    set(corvanta_compile_jobs 1)
endif()
if(corvanta_link_jobs LESS 1)
    set(corvanta_link_jobs 1)
endif()
set_property(GLOBAL PROPERTY JOB_POOLS corvanta_compile=${corvanta_compile_jobs}
                                       corvanta_link=${corvanta_link_jobs})
set(CMAKE_JOB_POOL_COMPILE corvanta_compile)
set(CMAKE_JOB_POOL_LINK corvanta_link)

# The test build links its many sanitized programs with lld where it is installed: it links a
# test program in about half the time of the default linker (scripts/build-profile.sh).
find_program(CORVANTA_LLD ld.lld)
if(CORVANTA_SANITIZE AND CORVANTA_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# The kind of the tree's libraries. The test build (`make test`) links them as shared objects:
# a test program then links only its own objects and the test support it names, instead of a
# copy of every library below it (the desktop test programs each carried the whole core, about
# 150 MB apiece), so its links are short and the build tree small. The test support libraries
# (*_testing) stay static: they carry GoogleTest, which must exist once per program. The
# release build and the application it ships stay static. (The option is declared above, with
# the sanitizer flags that depend on it.)
set(CORVANTA_LIBRARY_KIND STATIC)
if(CORVANTA_SHARED_LIBS)
    set(CORVANTA_LIBRARY_KIND SHARED)
endif()

# Makes a library of the tree a shared object when CORVANTA_SHARED_LIBS is on. A shared library is
# compiled exactly as its static form (position independent code is on for the whole tree): no
# <target>_EXPORTS definition, so the precompiled headers fit and the compiler cache hits across
# both kinds. Its users link what it links privately, as they would link a static library's
# (a test that calls RE2 or OpenSSL may take them from the library it tests): at the end of the
# folder, once its CMakeLists.txt has named them all.
function(corvanta_shared_library target)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
        return()
    endif()
    set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
    # A deferred call reads its arguments when it runs: the name goes in as text.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _corvanta_link_private_deps [[${target}]])")
endfunction()

function(_corvanta_link_private_deps target)
    get_target_property(deps ${target} LINK_LIBRARIES)
    if(NOT deps)
        return()
    endif()
    foreach(dep IN LISTS deps)
        if(NOT dep MATCHES "^::@")
            set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES
                                                          "$<LINK_ONLY:${dep}>")
        endif()
    endforeach()
endfunction()

# Unity builds of the test programs and their test support: CMake compiles their files in
# batches of CORVANTA_UNITY_BATCH, one translation unit per batch, so GoogleTest, gMock and the
# tree's headers are parsed once per batch instead of once per file. File-local names
# (anonymous namespaces, static functions) must therefore be unique within an area's tests.
# 0 compiles every file alone. The sanitizer test build (`make test`) sets 16 for this and for
# CORVANTA_LIB_UNITY_BATCH: at -O0 with ASan and UBSan a batch spends most of its time on the Qt
# and standard templates every batch instantiates and generates again, so two of the data
# manager's batches of 8 compile as one of 16 in 20.6 s of CPU against 32.7 s (two others in
# 33.2 s against 43.7 s). The Makefile's release build sets 16 for the libraries too (see
# RELEASE_UNITY_BATCH there); the other builds keep 8.
set(CORVANTA_UNITY_BATCH 8 CACHE STRING "Files per unity batch of the test programs (0: off)")
# The optimisation level of the test programs' own files (CORVANTA_TEST_OPT; empty: the build
# type's). The libraries they test keep the build type's level, where the time of the suite is
# spent: at -O0 a batch of test files compiles in half the time it takes at -O1 (store/mail's:
# 32 s against 64 s of CPU), while the programs run about 15 % longer (schema, device sync).
set(CORVANTA_TEST_OPT "-O0" CACHE STRING "Optimisation flag for the test programs' own files")

# The optimisation level of the libraries of the base, the core and the application
# (CORVANTA_LIB_OPT; empty: the build type's). The sanitizer test build sets -O0: a batch of the
# data manager's sources compiles with ASan and UBSan in 39 s of CPU at -O0 against 72 s at -O1,
# and those libraries spend their tests' time in SQLite, Qt and waits, not in their own code.
# The inference layer and the replicated-table extension, whose tests are compute-bound, keep
# the build type's level. The inference layer at -O2 would not pay: its kernels are intrinsics,
# which -O1 already compiles as written, and its products spend their time there and in BLAS.
# With ASan and UBSan its tests took 41 s of CPU at either level, the first-start and search
# journeys 244 to 258 s, while the library's compile grew from 66 s to 81 s of CPU (the kernel
# files alone from 20 s to 32 s).
set(CORVANTA_LIB_OPT "" CACHE STRING "Optimisation flag for the base, core and application libraries")

# The libraries are built in unity batches too (CORVANTA_LIB_UNITY_BATCH files each, 0: off), in
# every build type: the same file-local names must then be unique within an area's sources
# (the test build's 16 files a batch included, see CORVANTA_UNITY_BATCH).
set(CORVANTA_LIB_UNITY_BATCH 8 CACHE STRING "Files per unity batch of the libraries (0: off)")

function(corvanta_unity target)
    set(batch ${CORVANTA_UNITY_BATCH})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC|SHARED)_LIBRARY$" AND NOT target MATCHES "_testing$")
        set(batch ${CORVANTA_LIB_UNITY_BATCH})
    endif()
    if(batch GREATER 0)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                                                   UNITY_BUILD_BATCH_SIZE ${batch})
        # A file of a batch is an included file to GCC, which then warns about classes whose
        # members have file-local types as if they were in a header.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
    endif()
endfunction()

function(corvanta_test_program target)
    corvanta_unity(${target})
    if(CORVANTA_TEST_OPT)
        target_compile_options(${target} PRIVATE ${CORVANTA_TEST_OPT})
    endif()
endfunction()

# The precompiled headers of the core's areas (see corvanta_area): the standard headers most of
# the tree includes, and sqlite3.h. A target reusing a precompiled header must be compiled with
# the flags it was built with, so there is one per flag set: corvanta_pch for the libraries and
# their test support (position independent code), corvanta_pch_exe for the test programs
# (position independent executables). Both take the threads, warnings and sanitizers every area
# takes. GCC reports a header it cannot use (-Winvalid-pch, an error under CORVANTA_WERROR)
# rather than silently parsing the text again.
function(corvanta_add_pch)
    if(NOT CORVANTA_PCH)
        return()
    endif()
    set(src ${CMAKE_BINARY_DIR}/corvanta_pch.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Builds the shared precompiled headers.\n")
    set(names corvanta_pch)
    if(CORVANTA_BUILD_TESTS)
        list(APPEND names corvanta_pch_exe)
    endif()
    foreach(name IN LISTS names)
        add_library(${name} OBJECT ${src})
        set(sanitizers corvanta_sanitizers)
        if(name STREQUAL "corvanta_pch_exe")
            set(sanitizers corvanta_test_sanitizers)
        endif()
        target_link_libraries(${name} PRIVATE Threads::Threads corvanta_warnings ${sanitizers}
                                              SQLite::SQLite3)
        if(name STREQUAL "corvanta_pch" AND CORVANTA_LIB_OPT)
            target_compile_options(${name} PRIVATE ${CORVANTA_LIB_OPT})
        endif()
        target_precompile_headers(${name} PRIVATE
            <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdlib>
            <expected> <functional> <limits> <map> <memory> <mutex> <optional> <set> <span>
            <string> <string_view> <tuple> <utility> <variant> <vector> <sqlite3.h>)
    endforeach()
    if(TARGET corvanta_pch_exe)
        set_target_properties(corvanta_pch_exe PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(corvanta_pch_exe PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE}
                                                        ${CORVANTA_TEST_OPT})
        # The test programs also share GoogleTest and gMock (nearly every test file includes
        # them) and the threads and files headers many tests use.
        target_link_libraries(corvanta_pch_exe PRIVATE GTest::gtest GTest::gmock)
        target_precompile_headers(corvanta_pch_exe PRIVATE <filesystem> <thread>
                                                           <gtest/gtest.h> <gmock/gmock.h>)
    endif()
endfunction()

# Registers the tests of a GoogleTest binary with CTest, one CTest test per suite
# (cmake/CorvantaTestSuites.cmake).
include(CorvantaTestSuites)
function(corvanta_register_tests name)
    corvanta_register_test_suites(${name})
endfunction()

# Remembers a fuzz target and its seed folder (<folder of the source>/fuzz_seeds/<name>), for the
# bounded runs of `make fuzz`.
function(corvanta_add_fuzz_run name source)
    get_filename_component(dir ${source} DIRECTORY)
    set_property(GLOBAL APPEND PROPERTY CORVANTA_FUZZ_RUNS "${name}|${dir}/fuzz_seeds/${name}")
endfunction()

# Collects the sources of a library folder: every .cpp under src/ except tests (*_test.cpp),
# fuzz targets (*_fuzz.cpp), test-only support (*_testutil.cpp) and programs under src/bin/.
function(corvanta_collect_sources out_lib out_tests out_testutil out_fuzz dir)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp)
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
        elseif(f MATCHES "/src/bin/")
        else()
            list(APPEND lib ${f})
        endif()
    endforeach()
    set(${out_lib} ${lib} PARENT_SCOPE)
    set(${out_tests} ${tests} PARENT_SCOPE)
    set(${out_testutil} ${testutil} PARENT_SCOPE)
    set(${out_fuzz} ${fuzz} PARENT_SCOPE)
endfunction()

# Adds the test executable of a library: every *_test.cpp beside the code, linked with the
# library and GoogleTest, with each test case registered in CTest.
function(corvanta_add_tests name lib tests testutil)
    if(NOT CORVANTA_BUILD_TESTS OR NOT tests)
        return()
    endif()
    add_executable(${name} ${tests} ${testutil})
    target_link_libraries(${name} PRIVATE ${lib} GTest::gtest GTest::gmock GTest::gtest_main
                                          corvanta_warnings corvanta_test_sanitizers)
    corvanta_test_program(${name})
    corvanta_register_tests(${name})
endfunction()

# Adds one libFuzzer executable per *_fuzz.cpp (only with clang and CORVANTA_BUILD_FUZZERS).
function(corvanta_add_fuzzers lib fuzz)
    if(NOT CORVANTA_BUILD_FUZZERS)
        return()
    endif()
    foreach(f IN LISTS fuzz)
        get_filename_component(n ${f} NAME_WE)
        add_executable(${n} ${f})
        target_compile_options(${n} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${n} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_libraries(${n} PRIVATE ${lib})
        corvanta_add_fuzz_run(${n} ${f})
    endforeach()
endfunction()

# The target `fuzz-run` of a fuzzer build: runs every fuzz target recorded by
# corvanta_add_fuzz_run for a bounded time (FUZZ_SECONDS in the environment, default 20) on a copy
# of its seed folder in the build tree, and fails when a target has no seeds or finds a crash, a
# leak or a timeout. Findings are kept in fuzz/artifacts/<name>/ of the build tree.
function(corvanta_add_fuzz_run_target)
    get_property(runs GLOBAL PROPERTY CORVANTA_FUZZ_RUNS)
    if(NOT runs)
        return()
    endif()
    set(lines "")
    set(targets "")
    foreach(run IN LISTS runs)
        string(REPLACE "|" ";" parts "${run}")
        list(GET parts 0 name)
        list(GET parts 1 seeds)
        string(APPEND lines "run_one ${name} \"$<TARGET_FILE:${name}>\" \"${seeds}\"\n")
        list(APPEND targets ${name})
    endforeach()
    set(script ${CMAKE_BINARY_DIR}/fuzz/run-fuzzers.sh)
    string(CONCAT content [=[#!/usr/bin/env bash
# Generated by corvanta_add_fuzz_run_target (cmake/CorvantaBuild.cmake).
set -u
seconds=${FUZZ_SECONDS:-20}
out="$(cd "$(dirname "$0")" && pwd)"
failed=()

run_one() {
    local name=$1 exe=$2 seeds=$3
    local corpus=$out/corpus/$name artifacts=$out/artifacts/$name log=$out/logs/$name.log
    if [ -z "$(ls -A "$seeds" 2>/dev/null)" ]; then
        echo "fuzz: $name: no seed inputs in $seeds"
        failed+=("$name")
        return
    fi
    rm -rf "$corpus" "$artifacts"
    mkdir -p "$corpus" "$artifacts" "$out/logs"
    cp -R "$seeds"/. "$corpus"/
    if "$exe" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
            -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1; then
        local runs
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz: $name: ok ($runs inputs in ${seconds}s)"
    else
        echo "fuzz: $name: FAILED, see $log"
        grep -m3 -E '^==[0-9]+==ERROR|SUMMARY|Test unit written' "$log" | sed 's/^/    /'
        failed+=("$name")
    fi
}

]=] "${lines}" [=[
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz: ${#failed[@]} target(s) failed: ${failed[*]}"
    exit 1
fi
echo "fuzz: every target ran ${seconds}s without a finding"
]=])
    file(GENERATE OUTPUT ${script} CONTENT "${content}")
    add_custom_target(fuzz-run COMMAND bash ${script} DEPENDS ${targets} USES_TERMINAL
                      COMMENT "Running every fuzz target on its seeds")
endfunction()
