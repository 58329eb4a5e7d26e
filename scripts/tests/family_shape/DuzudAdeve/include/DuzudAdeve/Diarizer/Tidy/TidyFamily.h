/*
 * Needs only the name of its options type, left incomplete here.
 */
#pragma once
namespace DuzudAdeve {
struct DiarizerOptions;
int makeTidyFamily(const DiarizerOptions& options);
}  // namespace DuzudAdeve
