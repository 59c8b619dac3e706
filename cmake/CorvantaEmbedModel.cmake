# The sentence-embedding model semantic search runs: all-MiniLM-L6-v2 from the public model hub,
# at one pinned revision, each of its three files checked against its SHA-256. The application
# downloads the files itself (apps/corvanta-desktop/src/ai/embed_model_store.cpp); the tests that
# need the real model fetch them once into CORVANTA_MODEL_CACHE_DIR, kept between runs.
include_guard(DIRECTORY)

set(CORVANTA_EMBED_MODEL_REPO "sentence-transformers/all-MiniLM-L6-v2")
set(CORVANTA_EMBED_MODEL_REVISION "8b3219a92973c328a8e22fadcfa821b5dc75636a")
# model.safetensors, tokenizer.json and config.json at that revision, in that order.
set(corvanta_embed_model_sha256_default
    "53aa51172d142c89d9012cce15ae4d6cc0ca6895895114379cacb4fab128d9db,be50c3628f2bf5bb5e3a7f17b1f74611b2561a3a27eeab05e5aa30f411572037,953f9c0d463486b10a6871cc2fd59f223b2c70184f49815e7efbcab5d8908b41")
set(CORVANTA_EMBED_MODEL_SHA256 "${corvanta_embed_model_sha256_default}"
    CACHE STRING "Digests of the embedding model's weights, tokenizer and configuration (comma-separated, in that order) at the pinned revision")
# A tree configured when the setting had no default keeps an empty value: give it the digests.
if(CORVANTA_EMBED_MODEL_SHA256 STREQUAL "")
    set_property(CACHE CORVANTA_EMBED_MODEL_SHA256 PROPERTY VALUE
                 "${corvanta_embed_model_sha256_default}")
endif()

set(CORVANTA_MODEL_CACHE_DIR "${PROJECT_SOURCE_DIR}/build/models" CACHE PATH
    "Where tests keep the models they download from the model hub, between runs and builds")
# The embedding model's files as the tests keep them.
set(CORVANTA_EMBED_MODEL_TEST_DIR
    "${CORVANTA_MODEL_CACHE_DIR}/all-MiniLM-L6-v2-${CORVANTA_EMBED_MODEL_REVISION}")
