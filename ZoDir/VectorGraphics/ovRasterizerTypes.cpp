/*
 * Grows a path's element array and writes at count, so slots beyond count are spare and get
 * overwritten.
 */
#include "ZoDir/VectorGraphics/ovRasterizerTypes.h"

void AddPathElement(TPath& path, float x, float y, int32_t command) {
  if (path.count < 0) path.count = 0;
  if (size_t(path.count) >= path.elements.size())
    path.elements.resize(path.elements.empty() ? 16 : path.elements.size() * 2);
  path.elements[size_t(path.count)] = TPathElement{x, y, command};
  ++path.count;
}
