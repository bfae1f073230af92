/*
 * Starts the hook with a function returning null, so it can be called before a platform unit
 * replaces it.
 */
#include "ZoDir/VectorGraphics/ovTextVectorizer.h"

namespace {
TVectorizer* NoVectorizer() { return nullptr; }
}  // namespace

TCreateVectorizerHook CreateVectorizerHook = &NoVectorizer;
