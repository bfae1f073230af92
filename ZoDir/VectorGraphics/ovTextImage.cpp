/*
 * Packs a text and its drawing parameters into a picture name and reads them back. A name is a
 * prefix followed by fields separated by ":", with the lines last so that they may contain ":"
 * themselves. TextImageName fixes the field positions on which ParseTextImageName,
 * ParseTextImageOrigin and TextToVectorTextName rely, so these must change together.
 * TextToVectorTextName cuts such a name down to face, style and lines, and RenderVectorTextStream
 * parses that shorter form and builds the stream from it.
 */
#include "ZoDir/VectorGraphics/ovTextImage.h"

#include "ZoDir/TextOut/ovTextElement.h"
#include "ZoDir/VectorGraphics/ovGlyphCache.h"
#include "ZoDir/Win32/oxStringUtils.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// The parsers skip these prefixes by length, passing 6 and 10 to SplitFields, so a changed prefix
// needs a changed number there.
const WideString kTextPrefix = u"Text: ";
const WideString kVectorPrefix = u"VectTxt2: ";

// Decimal integer with an optional sign, nothing else.
bool ParseInt(const WideString& s, int64_t& value) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < u'0' || s[i] > u'9') return false;
    v = v * 10 + (s[i] - u'0');
    // Checked after each digit, so v * 10 stays far inside 64 bits however long the input is.
    if (v > 0xFFFFFFFFll) return false;
  }
  value = neg ? -v : v;
  return true;
}

// A decimal number with "." as the point and an optional exponent; not-finite results fail.
bool ParseFloat(const WideString& s, double& value) {
  if (s.empty() || s.size() > 64) return false;
  std::string a;
  for (char16_t c : s) {
    // Keeps out forms that strtod would accept by itself, such as leading blanks, hexadecimal
    // numbers, "inf" and "nan".
    if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E')) return false;
    a += char(c);
  }
  char* end = nullptr;
  const double v = std::strtod(a.c_str(), &end);
  // The whole text must be used up, so "1.5e" fails, and so does "1e999", which overflows to
  // infinity.
  if (end != a.c_str() + a.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// The ":"-separated fields after the prefix; the last one (maxFields - 1) runs to the end.
std::vector<WideString> SplitFields(const WideString& name, size_t prefix, size_t maxFields) {
  std::vector<WideString> fields;
  if (name.size() < prefix) return fields;
  size_t pos = prefix;
  // With maxFields 3, Arial:Bold:"a:b" splits into Arial, Bold and "a:b", because the last field
  // is not searched for ":". A short name gives fewer fields, so callers test the count. The
  // prefix is skipped without being compared.
  while (fields.size() + 1 < maxFields) {
    const size_t c = name.find(u':', pos);
    if (c == WideString::npos) {
      // The appended ":" closes the last field; nothing follows it.
      fields.push_back(name.substr(pos));
      return fields;
    }
    fields.push_back(name.substr(pos, c - pos));
    pos = c + 1;
  }
  fields.push_back(name.substr(pos));
  return fields;
}

}  // namespace

const TTextParams& DefaultTextParams() {
  static const TTextParams p = [] {
    TTextParams t;
    t.face = u"Arial";
    t.style = 0;
    t.alignment = 1;
    t.lineSpacing = 0;
    t.color = 0xFFFFFFFFu;
    t.scale = 1.0;
    return t;
  }();
  return p;
}

WideString FloatToText6(double value) { return FloatToText(value, 6); }
WideString BoolToText(bool flag) { return flag ? u"1" : u"0"; }

TBGRBytes ColorToBGR(uint32_t c) {
  // A COLORREF has red in its lowest byte, so 0x00FF0000 gives blue 255.
  return TBGRBytes{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
}

WideString JoinTextLines(const TTextLines& lines) {
  WideString s = u"\"";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) s += u"^&";
    s += lines[i];
  }
  return s + u"\"";
}

void SplitTextLines(const WideString& text, TTextLines& lines) {
  lines.clear();
  WideString t = text;
  // A lone double quote stays as text, while a pair of quotes with nothing between them becomes
  // empty and then one blank.
  if (t.size() > 1) {
    if (t.front() == u'"') t.erase(0, 1);
    if (!t.empty() && t.back() == u'"') t.pop_back();
  }
  if (t.empty()) t = u" ";
  WideString line;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == u'^' && i + 1 < t.size()) {
      if (t[i + 1] == u'&') {
        lines.push_back(line);
        line.clear();
      } else {
        // A "^" before any other character is copied together with that character, which is then
        // not examined again. So "^^&" stays in one line: the second "^" is used up before the "&"
        // is reached.
        line += t[i];
        line += t[i + 1];
      }
      ++i;
    } else {
      line += t[i];
    }
  }
  lines.push_back(line);
}

WideString FontStyleToText(uint8_t style) { return FontKeyStyleText(style); }

// "Hello WORLD" becomes "<H>ello <WORLD>"; the blank ends a run because LowerCase leaves it alone.
WideString MarkUpperCase(const WideString& line) {
  const WideString lower = LowerCase(line);
  WideString out;
  out.reserve(line.size() + 8);
  bool run = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    // The index test covers a lower-case form shorter than the line; characters past its end count
    // as unchanged.
    if (i < lower.size() && lower[i] != c) {
      if (!run) out += u'<';
      run = true;
      out += c;
      continue;
    }
    if (run) out += u'>';
    run = false;
    if (c == u'<')
      out += u"<<";
    else if (c == u'>')
      out += u">>";
    else
      out += c;
  }
  // Closes a run that reaches the end of the line.
  if (run) out += u'>';
  return out;
}

void MarkUpperCase(TTextLines& lines) {
  for (WideString& l : lines) l = MarkUpperCase(l);
}

// Reads from left to right, which settles what adjoining marks mean: "A>" is marked as "<A>>>",
// where the first ">" closes the run and the next two give one ">".
WideString UnmarkUpperCase(const WideString& text) {
  WideString out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char16_t c = text[i];
    if (c == u'<' && i + 1 < n) {
      if (text[i + 1] == u'<') {
        out += u'<';
        i += 2;
        continue;
      }
      // A single "<" opens a run, copied without its marks up to the next ">" or, when there is
      // none, to the end of the text.
      ++i;
      while (i < n && text[i] != u'>') out += text[i++];
      if (i < n) ++i;  // the closing ">"
      continue;
    }
    if (c == u'>' && i + 1 < n && text[i + 1] == u'>') {
      out += u'>';
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

WideString TextImageName(const TTextLines& lines, const TTextParams& p) {
  auto num = [](uint32_t v) {
    const std::string s = std::to_string(v);
    return WideString(s.begin(), s.end());
  };
  WideString n = kTextPrefix;
  n += p.face + u':';
  n += FloatToText6(p.scale) + u':';
  n += FloatToText6(p.offsetX) + u':';
  n += FloatToText6(p.offsetY) + u':';
  n += FontStyleToText(p.style) + u':';
  n += num(p.alignment) + u':';
  n += FloatToText(double(p.lineSpacing), 2) + u':';
  // The colour is written from its lowest byte up, as blue, green, red, alpha: 0xFF336699 becomes
  // 153:102:51:255.
  n += num(p.color & 0xFF) + u':';
  n += num((p.color >> 8) & 0xFF) + u':';
  n += num((p.color >> 16) & 0xFF) + u':';
  n += num(p.color >> 24) + u':';
  n += JoinTextLines(lines);
  return n;
}

void ParseTextImageName(const WideString& name, TTextLines& lines, TTextParams& p) {
  const TTextParams& def = DefaultTextParams();
  // Twelve fields, 0 to 11: face, scale, two offsets, style, alignment, line spacing, four colour
  // bytes and the lines.
  const std::vector<WideString> f = SplitFields(name, 6, 12);
  auto has = [&](size_t i) { return i < f.size(); };
  double d;
  int64_t v;
  if (has(0)) p.face = f[0];
  if (has(1)) p.scale = ParseFloat(f[1], d) ? d : def.scale;
  // A value such as 1e300 is finite as a double but not as a float, so it is tested again after
  // narrowing.
  if (has(2)) p.offsetX = ParseFloat(f[2], d) && std::isfinite(float(d)) ? float(d) : def.offsetX;
  if (has(3)) p.offsetY = ParseFloat(f[3], d) && std::isfinite(float(d)) ? float(d) : def.offsetY;
  if (has(4)) p.style = TextToFontStyle(f[4]);
  if (has(5)) p.alignment = ParseInt(f[5], v) ? uint8_t(v) : def.alignment;
  if (has(6)) p.lineSpacing = ParseInt(f[6], v) ? int32_t(v) : def.lineSpacing;
  for (int k = 0; k < 4; ++k) {
    if (!has(size_t(7 + k))) continue;
    // Replaces only byte k of the colour; a missing field leaves that byte as the caller set it.
    const uint32_t byte = ParseInt(f[size_t(7 + k)], v) ? uint32_t(v) & 0xFF : (def.color >> (8 * k)) & 0xFF;
    p.color = (p.color & ~(0xFFu << (8 * k))) | (byte << (8 * k));
  }
  // Without a lines field the result is still one line, holding a blank.
  SplitTextLines(has(11) ? f[11] : WideString(), lines);
}

// Reads just the two offset fields; a missing or unreadable one gives 0.
TFloatPoint ParseTextImageOrigin(const WideString& name) {
  const std::vector<WideString> f = SplitFields(name, 6, 12);
  TFloatPoint o;
  double d;
  if (f.size() > 2 && ParseFloat(f[2], d)) o.x = float(d);
  if (f.size() > 3 && ParseFloat(f[3], d)) o.y = float(d);
  if (!std::isfinite(o.x)) o.x = 0;
  if (!std::isfinite(o.y)) o.y = 0;
  return o;
}

// Fields 0, 4 and 11 are the face, the style and the lines, copied as they stand with their
// quotes. Missing fields become empty but their ":" is still written, so the result keeps its
// three positions.
WideString TextToVectorTextName(const WideString& textName) {
  const std::vector<WideString> f = SplitFields(textName, 6, 12);
  auto field = [&](size_t i) { return i < f.size() ? f[i] : WideString(); };
  return kVectorPrefix + field(0) + u':' + field(4) + u':' + field(11);
}

WideString VectorTextName(const TTextLines& lines, const WideString& face, uint8_t style) {
  return kVectorPrefix + face + u':' + FontStyleToText(style) + u':' + JoinTextLines(lines);
}

// Face and style keep the caller's values when the name is too short to hold them, whereas lines
// is always replaced.
void ParseVectorTextName(const WideString& name, TTextLines& lines, WideString& face, uint8_t& style) {
  const std::vector<WideString> f = SplitFields(name, 10, 3);
  if (f.size() > 0) face = f[0];
  if (f.size() > 1) style = TextToFontStyle(f[1]);
  SplitTextLines(f.size() > 2 ? f[2] : WideString(), lines);
}

TFontParams TextParamsToFontParams(const TTextParams& params) {
  TFontParams f = DefaultFontParams();
  f.Face = params.face;
  f.Style = params.style;
  return f;
}

WideString VectorTextImageName(const TTextLines& lines, const TFontParams& font) {
  return VectorTextName(lines, font.Face, font.Style);
}

void ParseVectorTextName(const WideString& name, TTextLines& lines, TFontParams& font) {
  ParseVectorTextName(name, lines, font.Face, font.Style);
}

// The name supplies only face and style; the other font settings stay at DefaultFontParams. The
// text object is needed just until it has been saved, and release() hands the stream to the
// caller.
TMemoryStream* RenderVectorTextStream(const WideString& name) {
  TFontParams f = DefaultFontParams();
  TTextLines lines;
  ParseVectorTextName(name, lines, f);
  TOwned<TCachedVectorText> text(BuildCachedVectorText(f, lines));
  auto stream = MakeOwned<TMemoryStream>();
  text->SaveToStream(stream.get());
  return stream.release();
}
