// The reader of dialog templates: bytes in, a checked description out. Every field is read
// only after its bytes are known to be there; a string must end inside the template.
#include "Platform/User/UserDialogs.h"

#include <cstring>

namespace {

class TTemplateReader {
public:
  TTemplateReader(const uint8_t* bytes, size_t size) : FBytes(bytes), FSize(size) {}
  bool Word(uint16_t& v) {
    if (FPos > FSize || FSize - FPos < 2) return false;
    v = uint16_t(FBytes[FPos] | (FBytes[FPos + 1] << 8));
    FPos += 2;
    return true;
  }
  bool Short(int16_t& v) {
    uint16_t w;
    if (!Word(w)) return false;
    v = int16_t(w);
    return true;
  }
  bool Dword(DWORD& v) {
    uint16_t lo, hi;
    if (!Word(lo) || !Word(hi)) return false;
    v = DWORD(lo) | (DWORD(hi) << 16);
    return true;
  }
  // UTF-16 units up to a terminating zero.
  bool String(std::u16string& s) {
    s.clear();
    for (;;) {
      uint16_t c;
      if (!Word(c)) return false;
      if (c == 0) return true;
      s.push_back(char16_t(c));
    }
  }
  // A "string or ordinal" field: 0 nothing, 0xFFFF and an ordinal, else a string.
  bool StringOrOrdinal(std::u16string& s, uint16_t& ordinal) {
    s.clear();
    ordinal = 0;
    if (FPos > FSize || FSize - FPos < 2) return false;
    const uint16_t first = uint16_t(FBytes[FPos] | (FBytes[FPos + 1] << 8));
    if (first == 0) {
      FPos += 2;
      return true;
    }
    if (first == 0xFFFF) {
      FPos += 2;
      return Word(ordinal);
    }
    return String(s);
  }
  bool AlignDword() {
    const size_t aligned = (FPos + 3) & ~size_t(3);
    if (aligned > FSize) return false;
    FPos = aligned;
    return true;
  }
  bool Skip(size_t n) {
    if (n > FSize - FPos) return false;
    FPos += n;
    return true;
  }

private:
  const uint8_t* FBytes;
  size_t FSize;
  size_t FPos = 0;
};

const char16_t* AtomClassName(uint16_t atom) {
  switch (atom) {
    case 0x80: return WC_BUTTON;
    case 0x81: return WC_EDIT;
    case 0x82: return WC_STATIC;
    case 0x83: return WC_LISTBOX;
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return nullptr;
  }
}

}  // namespace

bool ReadDialogTemplate(const uint8_t* bytes, size_t size, TDialogTemplate& out) {
  out = TDialogTemplate{};
  if (!bytes) return false;
  TTemplateReader r(bytes, size);
  uint16_t count = 0, ordinal = 0;
  std::u16string menu, cls;
  if (!r.Dword(out.Style) || !r.Dword(out.ExStyle) || !r.Word(count) || !r.Short(out.X) ||
      !r.Short(out.Y) || !r.Short(out.Cx) || !r.Short(out.Cy))
    return false;
  // An extended template (DLGTEMPLATEEX) starts with the version 1 and 0xFFFF: not ours.
  if (out.Style == 0xFFFF0001u) return false;
  if (!r.StringOrOrdinal(menu, ordinal) || !r.StringOrOrdinal(cls, ordinal) || !r.String(out.Title))
    return false;
  if (out.Style & DS_SETFONT) {
    if (!r.Word(out.PointSize) || !r.String(out.FaceName)) return false;
  }
  out.Items.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    TDialogTemplateItem item;
    if (!r.AlignDword() || !r.Dword(item.Style) || !r.Dword(item.ExStyle) || !r.Short(item.X) ||
        !r.Short(item.Y) || !r.Short(item.Cx) || !r.Short(item.Cy) || !r.Word(item.Id))
      return false;
    if (!r.StringOrOrdinal(item.ClassName, item.ClassAtom)) return false;
    if (item.ClassName.empty()) {
      const char16_t* name = AtomClassName(item.ClassAtom);
      if (!name) return false;
      item.ClassName = name;
    }
    if (!r.StringOrOrdinal(item.Text, item.TextOrdinal)) return false;
    // creation data: its size word counts itself
    uint16_t extra = 0;
    if (!r.Word(extra) || !r.Skip(extra > 2 ? extra - 2u : 0u)) return false;
    out.Items.push_back(std::move(item));
  }
  return true;
}
