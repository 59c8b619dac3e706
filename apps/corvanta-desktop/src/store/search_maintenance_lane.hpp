#pragma once

namespace corvanta::desktop {

// The lanes of the search index's upkeep, in the order the search service takes them; a write
// names the lanes it makes due.
enum class SearchMaintenanceLane : int {
    messageBodies = 0,
    embeddings = 1,
    embeddingSketches = 2,
    staleEmbeddings = 3,
    legacyContentScrub = 4,
    dataBackfills = 5,
};

}  // namespace corvanta::desktop
