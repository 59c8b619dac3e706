#pragma once

// The development cloud's language-model catalogue and model files.
//
//   POST /ai/models                        {"models": [entry...]}, one entry per model the
//                                          application can run, in the answer's documented
//                                          shape (id, name, size, download_url, filename,
//                                          description, sha256_checksum, is_recommended,
//                                          quality_score)
//   GET  /ai/models/{id}/{filename}        the model file, from the models folder only
//
// Model files are never made up: they are served only from a folder given to the program
// (`--models DIR`), laid out as DIR/<id>/<filename>, with their published SHA-256 digests in
// DIR/SHA256SUMS (lines "<64 hex digits>  <id>/<filename>", as sha256sum writes them). The
// catalogue lists only the models whose file the folder holds (none without a folder), each
// with its size; an entry's "sha256_checksum" is its listed digest in lower case, or empty
// when none is listed yet (the application then refuses to download it). A download answers the
// cloud's not-found error (404 {"message", "code": "not_found"}) without a folder, for a model or
// file name that is not in the catalogue, for a file that is missing or has no listed digest; a
// file whose contents do not match its listed digest is refused with 500 (code "digest_mismatch")
// and never sent.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::provider_http::testing {
class FakeProviderServer;
}

namespace corvanta_cloud_dev::models {

struct CatalogueModel {
    std::string id;
    std::string name;
    std::string filename;
    std::string description;
    bool recommended = false;
    int quality_score = 0;
};

// The models of the catalogue, in its order.
[[nodiscard]] const std::vector<CatalogueModel>& catalogue_models();

struct ModelRouteOptions {
    // The cloud's own base URL ("http://127.0.0.1:8888"), which the download addresses start
    // with.
    std::string base_url;
    // The folder model files are served from; none serves none.
    std::optional<std::filesystem::path> models_dir;
    // Whether an access token (without "Bearer ") is a signed-in account's; none accepts any
    // request (a server that checks tokens itself).
    std::function<bool(std::string_view token)> token_valid;
};

// Installs the two routes. The catalogue needs an account's bearer token as every cloud route
// does (401, code "unauthorized", without one); the files do not, as a model hub's do not.
void install_model_routes(corvanta_core::provider_http::testing::FakeProviderServer& http,
                          ModelRouteOptions options);

}  // namespace corvanta_cloud_dev::models
