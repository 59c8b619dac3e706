/*
 * Answers the catalogue and download routes from a fixed table of models and a folder of files.
 * The catalogue handler lists the table's entries whose file exists, with sizes and digests read
 * from the folder at each request. The download handler finds the requested names in the same
 * table, compares the file's SHA-256 with the listed one and then streams the file in slices. Both
 * handlers share the options, and the download handler keeps a digest cache so that an unchanged
 * file is not hashed for each request.
 */
#include "relay/model_catalogue.hpp"

#include "base/hash.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace corvanta_cloud_dev::models {
namespace {

using corvanta_core::provider_http::testing::FakeProviderServer;
using corvanta_core::provider_http::testing::FakeRequest;
using corvanta_core::provider_http::testing::FakeResponse;
using corvanta_core::provider_http::testing::Value;

constexpr auto kDigestList = "SHA256SUMS";
// 1 MiB (1,048,576 bytes). Hashing and sending both read this much at a time, so a model of
// several gigabytes is not loaded whole.
constexpr std::size_t kReadSlice = 1 << 20;
// A digest list is a few lines; anything much larger is not one.
constexpr std::uintmax_t kMaxDigestListBytes = 1 << 16;

FakeResponse cloud_error(int status, std::string message, std::string code) {
    return FakeResponse::json(
        Value::object({{"message", std::move(message)}, {"code", std::move(code)}}), status);
}

FakeResponse not_found() {
    return cloud_error(404, "Model not found", "not_found");
}

bool authorized(const ModelRouteOptions& options, const FakeRequest& request) {
    if (!options.token_valid) {
        return true;
    }
    constexpr std::string_view kBearer = "Bearer ";
    const std::string value = request.header("authorization");
    // A value without the exact prefix is refused before `token_valid` is asked.
    return value.starts_with(kBearer) &&
           options.token_valid(std::string_view(value).substr(kBearer.size()));
}

// A SHA-256 is 32 bytes, hence 64 hex digits; either case is accepted here.
bool is_hex_digest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Digests are compared as text, so upper-case ones must be brought to one form. Changing A to F is
// enough, because the input has already passed `is_hex_digest`.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The digests DIR/SHA256SUMS lists, by "<id>/<filename>"; lines of another form are skipped.
std::map<std::string, std::string> listed_digests(const std::filesystem::path& dir) {
    std::map<std::string, std::string> digests;
    const std::filesystem::path list = dir / kDigestList;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(list, error);
    // A missing, unreadable or oversized list counts as empty: the catalogue then shows blank
    // checksums and downloads answer 404.
    if (error || size > kMaxDigestListBytes) {
        return digests;
    }
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        // `getline` leaves the carriage return of a CRLF file in place; it would become part of
        // the name and no lookup would match.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // "<digest>  <name>" (text mode) or "<digest> *<name>" (binary mode).
        if (line.size() < 67 || !is_hex_digest(std::string_view(line).substr(0, 64)) ||
            line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) {
            continue;
        }
        // The name starts at index 66, after 64 digits and two separator characters, so 67
        // characters is the shortest line with a name. When a name is listed twice, `emplace`
        // keeps the first digest.
        digests.emplace(line.substr(66), lower(line.substr(0, 64)));
    }
    return digests;
}

// Uses decimal units: 1,500,000,000 bytes gives "1.5 GB". Below 1e9 the added half million rounds
// to the nearest megabyte, so 400,600,000 gives "401 MB" and a file of a few bytes "0 MB".
std::string shown_size(std::uintmax_t bytes) {
    const double gb = static_cast<double>(bytes) / 1e9;
    if (gb >= 1) {
        std::array<char, 32> text{};
        std::snprintf(text.data(), text.size(), "%.1f GB", gb);
        return text.data();
    }
    return std::to_string((bytes + 500'000) / 1'000'000) + " MB";
}

// The SHA-256 of each served file, computed once for its size and modification time.
class DigestCache {
  public:
    // Gives nothing when the file cannot be examined or read. Size and time are taken before
    // reading, so if the file changes during the hash, the stored entry no longer matches it and
    // the next call hashes again.
    std::optional<std::string> digest(const std::filesystem::path& file) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (error) {
            return std::nullopt;
        }
        const auto modified = std::filesystem::last_write_time(file, error);
        if (error) {
            return std::nullopt;
        }
        {
            // The lock covers the map alone, not the hashing, so one large file does not hold up
            // requests for others. Two first requests for a file may both hash it; the later
            // result replaces the earlier.
            std::lock_guard lock(mu_);
            const auto found = known_.find(file.string());
            if (found != known_.end() && found->second.size == size &&
                found->second.modified == modified) {
                return found->second.digest;
            }
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        corvanta_base::hash::Sha256Hasher hash;
        std::string slice(kReadSlice, '\0');
        // The last read usually comes up short and ends the loop, but its bytes still count: a
        // file of 2.5 MiB is hashed as 1, 1 and 0.5 MiB, with `gcount` giving each length.
        while (in) {
            in.read(slice.data(), static_cast<std::streamsize>(slice.size()));
            hash.update(std::string_view(slice.data(), static_cast<std::size_t>(in.gcount())));
        }
        // Reaching the end also sets the fail bit, so `bad` is what tells a real read error from a
        // finished file.
        if (in.bad()) {
            return std::nullopt;
        }
        std::string digest = hash.finish_hex();
        std::lock_guard lock(mu_);
        known_.insert_or_assign(file.string(), Entry{size, modified, digest});
        return digest;
    }

  private:
    struct Entry {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        std::string digest;
    };
    std::mutex mu_;
    std::map<std::string, Entry> known_;  // guarded by mu_
};

// Both names must belong to the same entry. The pointer stays valid because the table is static
// and does not change.
const CatalogueModel* find_model(std::string_view id, std::string_view filename) {
    for (const CatalogueModel& model : catalogue_models()) {
        if (model.id == id && model.filename == filename) {
            return &model;
        }
    }
    return nullptr;
}

std::string download_path(const CatalogueModel& model) {
    return "/ai/models/" + model.id + "/" + model.filename;
}

FakeResponse serve_file(const std::filesystem::path& file, std::uintmax_t size) {
    // The callback runs after this function has returned, so it shares ownership of the open
    // stream.
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (!*in) {
        return not_found();
    }
    return FakeResponse::streamed(
        size,
        [in](std::string& out) {
            std::string slice(kReadSlice, '\0');
            in->read(slice.data(), static_cast<std::streamsize>(slice.size()));
            out.append(slice.data(), static_cast<std::size_t>(in->gcount()));
            // False marks the last slice, which may hold bytes or be empty. A file of exactly 1
            // MiB gives a full slice with true, then an empty one with false.
            return in->good();
        },
        "application/octet-stream");
}

}  // namespace

// Built on the first call and constant afterwards, so references to entries stay valid. The order
// is the one the catalogue answers in, and relay_test.cpp picks entries by position.
const std::vector<CatalogueModel>& catalogue_models() {
    // The models the application has an engine profile for, smallest first. The scores place
    // them in the application's quality bands (below 20, 20 to 39, 40 and above).
    static const std::vector<CatalogueModel> models = {
        // Its publisher's safetensors turned into GGUF (Q8_0) by scripts/convert-llama-gguf.py;
        // `ctest -R inference_smollm` puts it and its digest in build/models/llm.
        {"smollm2-360m-q8", "SmolLM2 360M", "SmolLM2-360M-Instruct-Q8_0.gguf",
         "A very small model for quick labels and short summaries.", false, 10},
        // The same publisher's 1.7B, converted the same way (docs/building.md gives its revision
        // and digests); a stronger chat model a person may choose. Served only from a folder
        // that holds it, so a folder with the 360M alone offers the 360M alone.
        {"smollm2-1.7b-q8", "SmolLM2 1.7B", "SmolLM2-1.7B-Instruct-Q8_0.gguf",
         "A small model that answers questions about your mail in its own words.", false, 25},
        {"llama-3.2-1b-q4", "Llama 3.2 1B", "Llama-3.2-1B-Instruct-Q4_K_M.gguf",
         "A small model for summaries and replies on modest hardware.", false, 20},
        {"llama-3.2-3b-q4", "Llama 3.2 3B", "Llama-3.2-3B-Instruct-Q4_K_M.gguf",
         "A balanced model for everyday writing and triage.", true, 30},
        {"mistral-7b-q4", "Mistral 7B", "Mistral-7B-Instruct-v0.3-Q4_K_M.gguf",
         "The most capable model, for machines with memory to spare.", false, 40},
    };
    return models;
}

void install_model_routes(FakeProviderServer& http, ModelRouteOptions options) {
    // The handlers outlive this function, so they hold the options and the cache through shared
    // pointers.
    const auto shared = std::make_shared<ModelRouteOptions>(std::move(options));
    const auto digests = std::make_shared<DigestCache>();

    http.on("POST", "/ai/models", [shared](const FakeRequest& request) {
        if (!authorized(*shared, request)) {
            return cloud_error(401, "Not authenticated", "unauthorized");
        }
        // Read anew for each request, so a digest added to the folder shows up without a restart.
        const std::map<std::string, std::string> listed =
            shared->models_dir ? listed_digests(*shared->models_dir)
                               : std::map<std::string, std::string>{};
        Value entries = Value::array();
        // Only the models whose file the folder holds: an entry that could never be downloaded
        // would only have the application try and fail.
        for (const CatalogueModel& model : catalogue_models()) {
            if (!shared->models_dir) {
                break;
            }
            std::error_code error;
            const std::uintmax_t bytes =
                std::filesystem::file_size(*shared->models_dir / model.id / model.filename, error);
            // An error here means the file is missing or cannot be examined, and the entry is left
            // out.
            if (error) {
                continue;
            }
            const auto digest = listed.find(model.id + "/" + model.filename);
            entries.push(Value::object({
                {"id", model.id},
                {"name", model.name},
                {"size", shown_size(bytes)},
                {"download_url", shared->base_url + download_path(model)},
                {"filename", model.filename},
                {"description", model.description},
                {"sha256_checksum", digest == listed.end() ? std::string() : digest->second},
                {"is_recommended", model.recommended},
                {"quality_score", model.quality_score},
            }));
        }
        return FakeResponse::json(Value::object({{"models", std::move(entries)}}));
    });

    http.on("GET", "/ai/models/{id}/{filename}", [shared, digests](const FakeRequest& request) {
        const auto id = request.path_params.find("id");
        const auto filename = request.path_params.find("filename");
        if (!shared->models_dir || id == request.path_params.end() ||
            filename == request.path_params.end()) {
            return not_found();
        }
        // Only a catalogue entry's own names reach the file system.
        const CatalogueModel* model = find_model(id->second, filename->second);
        if (model == nullptr) {
            return not_found();
        }
        const std::map<std::string, std::string> listed = listed_digests(*shared->models_dir);
        const auto expected = listed.find(model->id + "/" + model->filename);
        const std::filesystem::path file = *shared->models_dir / model->id / model->filename;
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        // An unlisted or missing file is turned away before the costly hash.
        if (expected == listed.end() || error) {
            return not_found();
        }
        // The first download of a file waits for a full read of it; later ones use the cached
        // digest while size and time stay the same.
        const std::optional<std::string> actual = digests->digest(file);
        if (!actual) {
            return not_found();
        }
        if (*actual != expected->second) {
            return cloud_error(500, "The model file does not match its published digest",
                               "digest_mismatch");
        }
        return serve_file(file, size);
    });
    // Exempts just the exact download paths of the table from the server's own token check. Other
    // names under the same route remain behind it.
    for (const CatalogueModel& model : catalogue_models()) {
        http.open_path(download_path(model));
    }
}

}  // namespace corvanta_cloud_dev::models
