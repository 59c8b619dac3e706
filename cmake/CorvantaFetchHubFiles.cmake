# cmake -D REPO=<owner/name> -D REVISION=<commit> -D FILES=<a,b,...> -D SHA256=<d1,d2,...>
#       -D DIR=<folder> -P CorvantaFetchHubFiles.cmake
#
# Puts each file of a model hub repository at one revision into DIR, as the hub's clients fetch
# it (https://huggingface.co/<repo>/resolve/<revision>/<file>), checked against its SHA-256. A
# file already there with the right digest is kept. A file lands under its name only once its
# digest matched; a wrong digest, an HTTP error or any other failure fails the script.
#
# When the hub cannot be reached at all (no route, no name, refused, timed out) the script
# succeeds without the files and leaves DIR/UNREACHABLE saying why, so that the tests that need
# them can skip with that reason; a later run that reaches the hub removes it.
cmake_policy(VERSION 3.25)

foreach(var REPO REVISION FILES SHA256 DIR)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "CorvantaFetchHubFiles: ${var} is not set")
    endif()
endforeach()
string(REPLACE "," ";" files "${FILES}")
string(REPLACE "," ";" digests "${SHA256}")
list(LENGTH files file_count)
list(LENGTH digests digest_count)
if(NOT file_count EQUAL digest_count)
    message(FATAL_ERROR "CorvantaFetchHubFiles: ${file_count} files but ${digest_count} digests")
endif()

set(marker "${DIR}/UNREACHABLE")
file(MAKE_DIRECTORY "${DIR}")
math(EXPR last "${file_count} - 1")
foreach(i RANGE ${last})
    list(GET files ${i} name)
    list(GET digests ${i} expected)
    string(TOLOWER "${expected}" expected)
    set(path "${DIR}/${name}")
    if(EXISTS "${path}")
        file(SHA256 "${path}" actual)
        if(actual STREQUAL expected)
            continue()
        endif()
        message(STATUS "${name}: kept copy has SHA-256 ${actual}, fetching it again")
        file(REMOVE "${path}")
    endif()
    set(url "https://huggingface.co/${REPO}/resolve/${REVISION}/${name}")
    set(part "${path}.part")
    string(TIMESTAMP started "%s")
    file(DOWNLOAD "${url}" "${part}" STATUS status TLS_VERIFY ON INACTIVITY_TIMEOUT 60
         TIMEOUT 3600)
    list(GET status 0 code)
    if(NOT code EQUAL 0)
        file(REMOVE "${part}")
        list(GET status 1 why)
        # libcurl: 5 and 6 no proxy or host name, 7 refused or no route, 28 timed out,
        # 35 TLS handshake failed, 56 connection reset.
        if(code MATCHES "^(5|6|7|28|35|56)$")
            file(WRITE "${marker}" "the model hub is unreachable (${url}: ${why})\n")
            message(STATUS "The model hub is unreachable (${why}); ${REPO} not fetched")
            return()
        endif()
        message(FATAL_ERROR "Fetching ${url} failed: ${why} (${code})")
    endif()
    file(SHA256 "${part}" actual)
    if(NOT actual STREQUAL expected)
        file(REMOVE "${part}")
        message(FATAL_ERROR "${url}: SHA-256 ${actual}, expected ${expected}")
    endif()
    file(RENAME "${part}" "${path}")
    string(TIMESTAMP finished "%s")
    math(EXPR seconds "${finished} - ${started}")
    file(SIZE "${path}" size)
    message(STATUS "Fetched ${REPO}/${name} at ${REVISION}: ${size} bytes in ${seconds} s")
endforeach()
file(REMOVE "${marker}")
