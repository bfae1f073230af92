// Dialog templates as a show's dialogs or a damaged memory block could present them: the
// reader either refuses the bytes or describes every item within them.
#include "Platform/User/UserDialogs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TDialogTemplate t;
  if (!ReadDialogTemplate(data, size, t)) return 0;
  // Every text read lies inside the input: two bytes a unit at the least.
  size_t units = t.Title.size() + t.FaceName.size();
  for (const auto& item : t.Items) units += item.Text.size();
  if (units * 2 > size) __builtin_trap();
  return 0;
}
