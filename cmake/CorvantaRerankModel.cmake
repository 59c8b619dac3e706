# The cross-encoder the search uses to drop semantic hits that do not answer the query:
# ms-marco-MiniLM-L6-v2 from the public model hub, at one pinned revision, each of its three files
# checked against its SHA-256. The application downloads the files itself (the embedding model's
# store, apps/corvanta-desktop/src/ai/embed_model_store.cpp); the tests that need the real model
# fetch them once into CORVANTA_MODEL_CACHE_DIR, kept between runs.
include_guard(DIRECTORY)
include(CorvantaEmbedModel)

set(CORVANTA_RERANK_MODEL_REPO "cross-encoder/ms-marco-MiniLM-L6-v2")
set(CORVANTA_RERANK_MODEL_REVISION "233902d25c440f23af6f7d6e94d2946bac0bee0a")
# model.safetensors, tokenizer.json and config.json at that revision, in that order.
set(CORVANTA_RERANK_MODEL_SHA256
    "821d1aa69520101d6e0737f78a042ae25b19e5cb9160701909d10434f4aeb0ae,d241a60d5e8f04cc1b2b3e9ef7a4921b27bf526d9f6050ab90f9267a1f9e5c66,380e02c93f431831be65d99a4e7e5f67c133985bf2e77d9d4eba46847190bacc")
# The reranker's files as the tests keep them.
set(CORVANTA_RERANK_MODEL_TEST_DIR
    "${CORVANTA_MODEL_CACHE_DIR}/ms-marco-MiniLM-L6-v2-${CORVANTA_RERANK_MODEL_REVISION}")
