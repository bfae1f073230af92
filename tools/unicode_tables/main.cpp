// Writes the compact constant tables of the Unicode character table (ovUnicodeInfoConst) from
// the Unicode Character Database's UnicodeData.txt, Basic Multilingual Plane only.
//   unicode_tables <UnicodeData.txt> <output.cpp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TChar {
  bool Defined = false;
  std::string Category;
  int Ccc = 0;
  std::vector<uint32_t> Decomposition;  // canonical only
  uint32_t Upper = 0, Lower = 0, Title = 0;  // 0: none
};

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

uint32_t Hex(const std::string& s) { return s.empty() ? 0 : uint32_t(std::stoul(s, nullptr, 16)); }

// 0 unassigned, 1 letter, 2 mark, 3 number, 4 separator, 5 other, 6 punctuation, 7 symbol
int MajorClass(const std::string& gc) {
  if (gc.empty() || gc == "Cn") return 0;
  switch (gc[0]) {
    case 'L': return 1;
    case 'M': return 2;
    case 'N': return 3;
    case 'Z': return 4;
    case 'C': return 5;
    case 'P': return 6;
    case 'S': return 7;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: unicode_tables <UnicodeData.txt> <output.cpp>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<TChar> chars(0x10000);
  std::string line;
  uint32_t rangeFirst = 0;
  bool inRange = false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto f = Split(line, ';');
    if (f.size() < 15) continue;
    const uint32_t cp = Hex(f[0]);
    TChar c;
    c.Defined = true;
    c.Category = f[2];
    c.Ccc = std::stoi(f[3]);
    if (!f[5].empty() && f[5][0] != '<')
      for (auto& part : Split(f[5], ' '))
        if (!part.empty()) c.Decomposition.push_back(Hex(part));
    c.Upper = Hex(f[12]);
    c.Lower = Hex(f[13]);
    c.Title = Hex(f[14]);
    const bool first = f[1].find(", First>") != std::string::npos;
    const bool last = f[1].find(", Last>") != std::string::npos;
    if (first) {
      rangeFirst = cp;
      inRange = true;
      continue;
    }
    uint32_t from = cp;
    if (last && inRange) from = rangeFirst;
    inRange = false;
    for (uint32_t u = from; u <= cp && u <= 0xFFFF; ++u) chars[u] = c;
  }
  auto bmp = [](uint32_t v) { return v != 0 && v <= 0xFFFF; };

  // cased: upper-case letters with a lower-case mapping (title-case letters have their table)
  std::vector<uint32_t> cased;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    const TChar& c = chars[u];
    if (c.Defined && c.Category != "Lt" && bmp(c.Lower) && c.Lower != u) cased.push_back(u);
  }
  std::vector<std::pair<uint32_t, uint32_t>> casedRanges;  // start, count|step bit
  for (size_t i = 0; i < cased.size();) {
    uint32_t start = cased[i];
    uint32_t step = (i + 1 < cased.size() && cased[i + 1] == start + 2) ? 2 : 1;
    size_t j = i + 1;
    while (j < cased.size() && j - i < 127 && cased[j] == cased[j - 1] + step) ++j;
    casedRanges.push_back({start, uint32_t(j - i) | (step == 2 ? 0x80u : 0u)});
    i = j;
  }
  std::vector<int32_t> deltas;
  std::vector<std::pair<uint32_t, uint32_t>> deltaRuns;
  for (uint32_t u : cased) {
    const int32_t d = int32_t(chars[u].Lower) - int32_t(u);
    uint32_t index = 0;
    while (index < deltas.size() && deltas[index] != d) ++index;
    if (index == deltas.size()) deltas.push_back(d);
    if (!deltaRuns.empty() && deltaRuns.back().first == index && deltaRuns.back().second < 0xFFFF)
      ++deltaRuns.back().second;
    else
      deltaRuns.push_back({index, 1});
  }
  // decompositions of the cased code units: skip count, pair count, pairs
  std::vector<uint32_t> decomp;
  {
    size_t i = 0;
    auto has = [&](uint32_t u) {
      const auto& d = chars[u].Decomposition;
      return d.size() == 2 && bmp(d[0]) && bmp(d[1]);
    };
    while (i < cased.size()) {
      uint32_t skip = 0;
      while (i < cased.size() && !has(cased[i]) && skip < 0xFFFF) {
        ++skip;
        ++i;
      }
      std::vector<uint32_t> pairs;
      while (i < cased.size() && has(cased[i]) && pairs.size() / 2 < 0xFFFF) {
        pairs.push_back(chars[cased[i]].Decomposition[0]);
        pairs.push_back(chars[cased[i]].Decomposition[1]);
        ++i;
      }
      if (pairs.empty() && i >= cased.size()) break;
      decomp.push_back(skip);
      decomp.push_back(uint32_t(pairs.size() / 2));
      decomp.insert(decomp.end(), pairs.begin(), pairs.end());
    }
  }
  std::vector<std::vector<uint32_t>> titles;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    const TChar& c = chars[u];
    if (!c.Defined || c.Category != "Lt") continue;
    uint32_t a = 0, b = 0;
    if (c.Decomposition.size() == 2 && bmp(c.Decomposition[0]) && bmp(c.Decomposition[1])) {
      a = c.Decomposition[0];
      b = c.Decomposition[1];
    }
    titles.push_back({u, bmp(c.Upper) ? c.Upper : u, bmp(c.Lower) ? c.Lower : u, a, b});
  }
  std::vector<std::pair<uint32_t, uint32_t>> specials;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    const TChar& c = chars[u];
    if (!c.Defined || c.Category == "Lt" || !bmp(c.Upper) || c.Upper == u) continue;
    if (chars[c.Upper].Lower != u) specials.push_back({u, c.Upper});
  }
  // class ranges by group
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> groups(8);
  auto groupOf = [&](uint32_t u) -> int {
    const TChar& c = chars[u];
    if (!c.Defined) return -1;
    const int m = MajorClass(c.Category);
    if (m == 0) return -1;
    if (m == 1) {
      if (c.Category != "Lu") return 0;
      return (bmp(c.Lower) && c.Lower != u) ? -1 : 1;  // cased ones are letters already
    }
    return m;  // 2..7 map to mark..symbol groups
  };
  for (uint32_t u = 0; u < 0x10000; ++u) {
    const int g = groupOf(u);
    if (g < 0) continue;
    auto& list = groups[size_t(g)];
    if (!list.empty() && list.back().first + list.back().second == u && list.back().second < 0xFFFF)
      ++list.back().second;
    else
      list.push_back({u, 1});
  }
  std::vector<std::pair<uint32_t, uint32_t>> combining;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    if (!chars[u].Defined || MajorClass(chars[u].Category) != 2) continue;
    const uint32_t ccc = uint32_t(chars[u].Ccc);
    if (!combining.empty() && combining.back().first == ccc && combining.back().second < 0xFFFF)
      ++combining.back().second;
    else
      combining.push_back({ccc, 1});
  }

  std::ostringstream o;
  o << "// Generated by tools/unicode_tables from UnicodeData.txt; do not edit.\n"
       "#include \"ZoDir/TextOut/ovUnicodeInfoConst.h\"\n\n";
  auto pairs = [&](const char* type, const char* name, const char* countName,
                   const std::vector<std::pair<uint32_t, uint32_t>>& v) {
    o << "const " << type << " " << name << "[] = {";
    for (size_t i = 0; i < v.size(); ++i)
      o << (i % 8 ? " " : "\n    ") << "{" << v[i].first << ", " << v[i].second << "},";
    if (v.empty()) o << "{0, 0}";
    o << "\n};\nconst int32_t " << countName << " = " << v.size() << ";\n\n";
  };
  pairs("TUnicodeCasedRange", "UnicodeCasedRanges", "UnicodeCasedRangeCount", casedRanges);
  o << "const int32_t UnicodeCaseDeltas[] = {";
  for (size_t i = 0; i < deltas.size(); ++i) o << (i % 12 ? " " : "\n    ") << deltas[i] << ",";
  o << "\n};\nconst int32_t UnicodeCaseDeltaCount = " << deltas.size() << ";\n\n";
  pairs("TUnicodeDeltaRun", "UnicodeCaseDeltaRuns", "UnicodeCaseDeltaRunCount", deltaRuns);
  o << "const uint16_t UnicodeDecompositions[] = {";
  for (size_t i = 0; i < decomp.size(); ++i) o << (i % 12 ? " " : "\n    ") << decomp[i] << ",";
  if (decomp.empty()) o << "0";
  o << "\n};\nconst int32_t UnicodeDecompositionCount = " << decomp.size() << ";\n\n";
  o << "const TUnicodeTitleCase UnicodeTitleCases[] = {";
  for (auto& t : titles) o << "\n    {" << t[0] << ", " << t[1] << ", " << t[2] << ", " << t[3] << ", " << t[4] << "},";
  if (titles.empty()) o << "{0, 0, 0, 0, 0}";
  o << "\n};\nconst int32_t UnicodeTitleCaseCount = " << titles.size() << ";\n\n";
  pairs("TUnicodeLowerSpecial", "UnicodeLowerSpecials", "UnicodeLowerSpecialCount", specials);
  std::vector<std::pair<uint32_t, uint32_t>> all;
  o << "const int32_t UnicodeClassRangeCounts[ucgCount] = {";
  for (size_t g = 0; g < groups.size(); ++g) {
    o << (g ? ", " : "") << groups[g].size();
    all.insert(all.end(), groups[g].begin(), groups[g].end());
  }
  o << "};\n";
  pairs("TUnicodeRange", "UnicodeClassRanges", "UnicodeClassRangeTotal", all);
  pairs("TUnicodeCombiningRun", "UnicodeCombiningRuns", "UnicodeCombiningRunCount", combining);

  const std::string text = o.str();
  // Leave an unchanged file alone so that nothing rebuilds.
  {
    std::ifstream old(argv[2]);
    std::stringstream ss;
    ss << old.rdbuf();
    if (old && ss.str() == text) return 0;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : 1;
}
