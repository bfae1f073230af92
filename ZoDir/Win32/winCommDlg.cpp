/*
 * Translates the file dialogs' option bits into the flags of two dialog generations through one
 * shared table, and cuts filter text into pairs.
 */
#include "ZoDir/Win32/winCommDlg.h"

namespace {

struct TFlagPair {
  DWORD Ofn, Fos;
};
// By option bit.
constexpr TFlagPair kFlags[21] = {
    {0x1, 0},           {0x2, 0x2},           {0x4, 0},         {0x8, 0x8},           {0x10, 0},
    {0x100, 0x100},     {0x200, 0x200},       {0x400, 0x4},     {0x800, 0x800},       {0x1000, 0x1000},
    {0x2000, 0x2000},   {0x4000, 0x4000},     {0x8000, 0x8000}, {0x10000, 0x10000},   {0x20000, 0},
    {0x40000, 0},       {0x100000, 0x100000}, {0x400000, 0},    {0x800000, 0},        {0x2000000, 0x2000000},
    {0x10000000, 0x10000000},
};

}  // namespace

DWORD FileDialogOptionsToFos(uint32_t options) {
  DWORD f = 0;
  // Bit i selects row i, so the table must keep the order of TFileDialogOption. Bit 7 gives 0x4
  // here and 0x400 in FileDialogOptionsToOfn.
  for (int i = 0; i < 21; ++i)
    if (options >> i & 1) f |= kFlags[i].Fos;
  return f;
}

DWORD FileDialogOptionsToOfn(uint32_t options) {
  DWORD f = 0;
  for (int i = 0; i < 21; ++i)
    if (options >> i & 1) f |= kFlags[i].Ofn;
  return f;
}

std::vector<TFileType> SplitFileFilter(const std::u16string& filter) {
  std::vector<TFileType> types;
  size_t at = 0;
  while (at < filter.size()) {
    const size_t bar = filter.find(u'|', at);
    if (bar == std::u16string::npos) {
      types.push_back({filter.substr(at), u""});
      break;
    }
    TFileType t;
    t.Name = filter.substr(at, bar - at);
    const size_t next = filter.find(u'|', bar + 1);
    // For "Text|*.txt|All|*.*" bar is 4 and next is 10, so the pattern has 10 - 4 - 1 = 5
    // characters. A bar that ends the filter after a pattern adds no pair.
    t.Pattern = filter.substr(bar + 1, next == std::u16string::npos ? std::u16string::npos : next - bar - 1);
    types.push_back(std::move(t));
    if (next == std::u16string::npos) break;
    at = next + 1;
  }
  return types;
}
