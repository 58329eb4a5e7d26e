/*
 * Holds the catalogue of streaming model variants as one table and answers questions about a
 * variant from its row. Names, family, repository and chunk sizes go through the same row lookup,
 * so a variant's facts stand in one place. Engine creation picks the recogniser by family and then
 * reads the size column that belongs to it.
 */
#include "DuzudAdeve/ASR/Streaming/StreamingModelVariant.h"

#include <algorithm>


namespace DuzudAdeve {

namespace {

// Given in encoder frames. In the rows below, the milliseconds in a variant's name equal (chunk +
// right) × 80: 7 + 1 gives 640, and 13 + 13 gives 2080.
struct VariantGeometry {
    int left, chunk, right;
};

// A row fills at most one of the last three columns, the one its family uses. Every parakeetEou
// row needs `eou`, because createManager dereferences it unchecked. The offline row leaves all
// three empty, which is how createManager comes to pick the batch engine.
struct VariantRow {
    StreamingModelVariant variant;
    std::string_view rawValue;
    std::string_view displayName;
    StreamingEngineFamily family;
    Repo repo;
    std::optional<StreamingChunkSize> eou;
    std::optional<NemotronChunkSize> nemotron;
    std::optional<VariantGeometry> unified;
};

// Adding a variant is one row here, one case in the enumeration and, for a new family, its engine in
// StreamingEngines.cpp.
const std::array<VariantRow, 11>& variantTable() {
    using V = StreamingModelVariant;
    using F = StreamingEngineFamily;
    using E = StreamingChunkSize;
    using N = NemotronChunkSize;
    constexpr auto none = std::nullopt;
    // Built once, on first use, and kept for the whole run, so references to rows stay valid. The
    // size 11 also stands in the return type; a further row does not compile until both are
    // raised.
    static const std::array<VariantRow, 11> rows{{
        {V::parakeetEou160ms, "parakeet-eou-160ms", "Parakeet EOU 120M (160ms)", F::parakeetEou, Repo::parakeetEou160,
         E::ms160, none, none},
        {V::parakeetEou320ms, "parakeet-eou-320ms", "Parakeet EOU 120M (320ms)", F::parakeetEou, Repo::parakeetEou320,
         E::ms320, none, none},
        {V::parakeetEou1280ms, "parakeet-eou-1280ms", "Parakeet EOU 120M (1280ms)", F::parakeetEou,
         Repo::parakeetEou1280, E::ms1280, none, none},
        {V::nemotron2240ms, "nemotron-2240ms", "Nemotron 0.6B (2240ms)", F::nemotron, Repo::nemotronStreaming2240, none,
         N::ms2240, none},
        {V::nemotron1120ms, "nemotron-1120ms", "Nemotron 0.6B (1120ms)", F::nemotron, Repo::nemotronStreaming1120, none,
         N::ms1120, none},
        {V::nemotron560ms, "nemotron-560ms", "Nemotron 0.6B (560ms)", F::nemotron, Repo::nemotronStreaming560, none,
         N::ms560, none},
        {V::parakeetUnified2080ms, "parakeet-unified-2080ms", "Parakeet Unified 0.6B (2080ms)", F::parakeetUnified,
         Repo::parakeetUnified, none, none, VariantGeometry{70, 13, 13}},
        {V::parakeetUnified1120ms, "parakeet-unified-1120ms", "Parakeet Unified 0.6B (1120ms)", F::parakeetUnified,
         Repo::parakeetUnified, none, none, VariantGeometry{70, 7, 7}},
        {V::parakeetUnified320ms, "parakeet-unified-320ms", "Parakeet Unified 0.6B (320ms)", F::parakeetUnified,
         Repo::parakeetUnified, none, none, VariantGeometry{70, 2, 2}},
        {V::parakeetUnified640ms, "parakeet-unified-640ms", "Parakeet Unified 0.6B (640ms)", F::parakeetUnified,
         Repo::parakeetUnified, none, none, VariantGeometry{70, 7, 1}},
        {V::parakeetUnifiedOffline15s, "parakeet-unified-offline-15s", "Parakeet Unified 0.6B (offline 15s batch)",
         F::parakeetUnified, Repo::parakeetUnified, none, none, none},
    }};
    return rows;
}

// A value without a row gets the first row, so the order of the table decides the fallback.
const VariantRow& variantRow(StreamingModelVariant variant) {
    const auto& rows = variantTable();
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const VariantRow& r) { return r.variant == variant; });
    return found != rows.end() ? *found : rows.front();
}

}  // namespace

// The view points at a string literal and so never dangles.
std::string_view rawValue(StreamingModelVariant variant) { return variantRow(variant).rawValue; }

std::string_view rawValue(StreamingEngineFamily family) {
    switch (family) {
        case StreamingEngineFamily::nemotron:
            return "nemotron";
        case StreamingEngineFamily::parakeetUnified:
            return "parakeet-unified";
        case StreamingEngineFamily::parakeetEou:
            break;
    }
    // Reached for parakeetEou, and for a value outside the enumeration.
    return "parakeet-eou";
}

namespace StreamingModelVariants {

std::string displayName(StreamingModelVariant variant) { return std::string(variantRow(variant).displayName); }
Repo repo(StreamingModelVariant variant) { return variantRow(variant).repo; }
StreamingEngineFamily engineFamily(StreamingModelVariant variant) { return variantRow(variant).family; }
std::optional<StreamingChunkSize> eouChunkSize(StreamingModelVariant variant) { return variantRow(variant).eou; }
std::optional<NemotronChunkSize> nemotronChunkSize(StreamingModelVariant variant) { return variantRow(variant).nemotron; }

// Empty for the other two families and for the offline variant, for which the caller supplies a
// geometry itself.
std::optional<UnifiedConfig> unifiedConfig(StreamingModelVariant variant) {
    const auto& geometry = variantRow(variant).unified;
    if (!geometry) return std::nullopt;
    return UnifiedConfig::published(geometry->left, geometry->chunk, geometry->right);
}

}  // namespace StreamingModelVariants

}  // namespace DuzudAdeve
