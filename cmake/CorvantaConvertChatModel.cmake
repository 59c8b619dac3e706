# cmake -D SOURCE=<hub files> -D CLOUD_DIR=<dir> -D ID=<model id> -D FILE=<gguf name>
#       -D SHA256=<digest> -D PYTHON=<python3> -D SCRIPT=<convert-llama-gguf.py>
#       -P CorvantaConvertChatModel.cmake
#
# Makes CLOUD_DIR/ID/FILE from the model hub's files in SOURCE with the converter, unless it is
# there with the expected SHA-256, and checks the result against it; lists the digest in
# CLOUD_DIR/SHA256SUMS and copies the tokenizer beside the model. When the hub could not be
# reached (SOURCE/UNREACHABLE), it succeeds without a model and leaves CLOUD_DIR/ID/UNREACHABLE
# with the reason, for the tests to skip with.
cmake_policy(VERSION 3.25)

foreach(var SOURCE CLOUD_DIR ID FILE SHA256 PYTHON SCRIPT)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "CorvantaConvertChatModel: ${var} is not set")
    endif()
endforeach()
set(dir "${CLOUD_DIR}/${ID}")
set(out "${dir}/${FILE}")
file(MAKE_DIRECTORY "${dir}")
if(EXISTS "${SOURCE}/UNREACHABLE" AND NOT EXISTS "${SOURCE}/model.safetensors")
    file(COPY_FILE "${SOURCE}/UNREACHABLE" "${dir}/UNREACHABLE")
    message(STATUS "The model hub was unreachable; ${FILE} not made")
    return()
endif()
file(REMOVE "${dir}/UNREACHABLE")
file(COPY_FILE "${SOURCE}/tokenizer.json" "${dir}/tokenizer.json" ONLY_IF_DIFFERENT)

if(EXISTS "${out}")
    file(SHA256 "${out}" actual)
    if(actual STREQUAL SHA256)
        set(converted TRUE)
    endif()
endif()
if(NOT converted)
    if(NOT EXISTS "${PYTHON}")
        message(FATAL_ERROR "${PYTHON} is missing: make the test tools' environment with "
                            "scripts/python-venv.sh")
    endif()
    string(TIMESTAMP started "%s")
    execute_process(COMMAND "${PYTHON}" "${SCRIPT}" --model-dir "${SOURCE}" --out "${out}"
                            --name "SmolLM2 360M Instruct"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Converting ${SOURCE} failed (${result})")
    endif()
    file(SHA256 "${out}" actual)
    if(NOT actual STREQUAL SHA256)
        file(REMOVE "${out}")
        message(FATAL_ERROR "${out}: SHA-256 ${actual}, expected ${SHA256}: the converter or its "
                            "packages changed; publish the new digest only after checking the model")
    endif()
    string(TIMESTAMP finished "%s")
    math(EXPR seconds "${finished} - ${started}")
    message(STATUS "Converted ${SOURCE} into ${out} in ${seconds} s")
endif()

# SHA256SUMS: this model's line replaced, the others kept.
set(sums "${CLOUD_DIR}/SHA256SUMS")
set(lines "")
if(EXISTS "${sums}")
    file(STRINGS "${sums}" old)
    foreach(line IN LISTS old)
        string(LENGTH "${line}" length)
        if(length GREATER 66)
            string(SUBSTRING "${line}" 66 -1 name)
            if(name STREQUAL "${ID}/${FILE}")
                continue()
            endif()
        endif()
        string(APPEND lines "${line}\n")
    endforeach()
endif()
string(APPEND lines "${SHA256}  ${ID}/${FILE}\n")
file(WRITE "${sums}" "${lines}")
