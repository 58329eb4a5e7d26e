/*
 * Forward-declares its options type, so including this pulls in nothing else.
 */
#pragma once
namespace DuzudAdeve {
struct RecognizerOptions;
int makeBrokenFamily(const RecognizerOptions& options);
}  // namespace DuzudAdeve
