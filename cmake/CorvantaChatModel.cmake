# The smallest language model the application runs: SmolLM2 360M Instruct from the public model
# hub. Its publisher's GGUF files are not served by every hub mirror, so the model comes as its
# publisher's safetensors at one pinned revision (each file checked against its SHA-256) and is
# turned into our GGUF (Q8_0) by scripts/convert-llama-gguf.py, whose output for that input is
# the file below, byte for byte. The tests, the benchmark and the development cloud
# (CORVANTA_CLOUD_MODELS=build/models/llm) use the converted file kept under
# CORVANTA_MODEL_CACHE_DIR.
include_guard(DIRECTORY)
include(CorvantaEmbedModel)  # CORVANTA_MODEL_CACHE_DIR

set(CORVANTA_CHAT_MODEL_REPO "HuggingFaceTB/SmolLM2-360M-Instruct")
set(CORVANTA_CHAT_MODEL_REVISION "a10cc1512eabd3dde888204e902eca88bddb4951")
set(CORVANTA_CHAT_MODEL_FILES "model.safetensors,tokenizer.json,config.json")
# The three files at that revision, in that order.
set(CORVANTA_CHAT_MODEL_SHA256
    "e6bffe7435d7ddc10fd3b9a9efd429dafbacb1cb17015fb5562664e7532bf86e,9ca9acddb6525a194ec8ac7a87f24fbba7232a9a15ffa1af0c1224fcd888e47c,224f72354f10d617a359cc82ad15a3c96e866b9b2ffadb81997eeea9e88e22ee")
# The converted model: its catalogue identifier and file name, and its SHA-256.
set(CORVANTA_CHAT_MODEL_ID "smollm2-360m-q8")
set(CORVANTA_CHAT_MODEL_GGUF "SmolLM2-360M-Instruct-Q8_0.gguf")
set(CORVANTA_CHAT_MODEL_GGUF_SHA256
    "23c4e597b3a16f10869d3d369e943133f150c85d112cec1fecf7970d24ad7e48")

set(CORVANTA_CHAT_MODEL_SOURCE_DIR
    "${CORVANTA_MODEL_CACHE_DIR}/SmolLM2-360M-Instruct-${CORVANTA_CHAT_MODEL_REVISION}")
# Laid out as the development cloud serves models: <dir>/<id>/<file>, digests in <dir>/SHA256SUMS.
set(CORVANTA_CHAT_MODEL_CLOUD_DIR "${CORVANTA_MODEL_CACHE_DIR}/llm")
set(CORVANTA_CHAT_MODEL_DIR "${CORVANTA_CHAT_MODEL_CLOUD_DIR}/${CORVANTA_CHAT_MODEL_ID}")

# CTest fixtures `name`: fetches the model from the hub and converts it (both steps keep what is
# already there and right). Tests that need it require the fixture.
function(corvanta_chat_model_fixture name)
    add_test(NAME ${name}_fetch
             COMMAND ${CMAKE_COMMAND} -D REPO=${CORVANTA_CHAT_MODEL_REPO}
                     -D REVISION=${CORVANTA_CHAT_MODEL_REVISION}
                     -D FILES=${CORVANTA_CHAT_MODEL_FILES} -D SHA256=${CORVANTA_CHAT_MODEL_SHA256}
                     -D DIR=${CORVANTA_CHAT_MODEL_SOURCE_DIR}
                     -P ${PROJECT_SOURCE_DIR}/cmake/CorvantaFetchHubFiles.cmake)
    add_test(NAME ${name}_convert
             COMMAND ${CMAKE_COMMAND} -D SOURCE=${CORVANTA_CHAT_MODEL_SOURCE_DIR}
                     -D CLOUD_DIR=${CORVANTA_CHAT_MODEL_CLOUD_DIR}
                     -D ID=${CORVANTA_CHAT_MODEL_ID} -D FILE=${CORVANTA_CHAT_MODEL_GGUF}
                     -D SHA256=${CORVANTA_CHAT_MODEL_GGUF_SHA256}
                     -D PYTHON=${PROJECT_SOURCE_DIR}/build/venv/bin/python3
                     -D SCRIPT=${PROJECT_SOURCE_DIR}/scripts/convert-llama-gguf.py
                     -P ${PROJECT_SOURCE_DIR}/cmake/CorvantaConvertChatModel.cmake)
    set_tests_properties(${name}_fetch PROPERTIES FIXTURES_SETUP ${name}_source
                         RESOURCE_LOCK hub_smollm TIMEOUT 3600)
    set_tests_properties(${name}_convert PROPERTIES FIXTURES_REQUIRED ${name}_source
                         FIXTURES_SETUP ${name} RESOURCE_LOCK hub_smollm TIMEOUT 1800)
endfunction()
