// Parsing and querying a generated project of 1,000 sections x 50 keys, in UTF-8 and in the
// ANSI code page, beside libinih parsing the same bytes in the same run. Counters:
//   ratio        our load + every key read once + freeing / libinih's parse (a handler that
//                counts)
//   ratio_parse  our load alone / libinih's parse
//   ratio_map    ours / libinih's parse into a hash map queried case-insensitively
#include "ZoDir/ovIniFile.h"
#include "ZoDir/Win32/oxUnits.h"

#include <benchmark/benchmark.h>
#include <ini.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kSections = 1000, kKeys = 50;

std::string Project(bool utf8) {
  // The UTF-8 text opens with a byte order mark; the ANSI text has none.
  std::string t = utf8 ? "\xEF\xBB\xBF" : "";
  // The accented letter takes two bytes in UTF-8 and one in the ANSI code page, so the two inputs
  // differ slightly in length.
  const char* accent = utf8 ? "\xC3\xA9" : "\xE9";
  for (int s = 0; s < kSections; ++s) {
    t += "[Slide" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < kKeys; ++k)
      t += "Key" + std::to_string(k) + " = Caf" + accent + " value " + std::to_string(s * k) + "\r\n";
    t += "\r\n";
  }
  return t;
}

struct TNames {
  std::vector<WideString> Sections, Keys;
  std::vector<std::string> SectionsA, KeysA;
  // The names differ in case from the generated text, "slide7" for "Slide7" and "KEY3" for "Key3",
  // so a lookup succeeds only if it ignores case. They are plain ASCII, which is why widening them
  // character by character is correct.
  TNames() {
    for (int s = 0; s < kSections; ++s) {
      const std::string n = "slide" + std::to_string(s);
      SectionsA.push_back(n);
      Sections.push_back(WideString(n.begin(), n.end()));
    }
    for (int k = 0; k < kKeys; ++k) {
      const std::string n = "KEY" + std::to_string(k);
      KeysA.push_back(n);
      Keys.push_back(WideString(n.begin(), n.end()));
    }
  }
};

TOwned<TIniFile> OursLoad(const std::string& bytes) {
  auto m = MakeOwned<TMemoryStream>();
  m->WriteData(bytes.data(), int32_t(bytes.size()));
  // Writing leaves the position at the end, so without the rewind the load would start past the
  // data. The copy into the stream is part of the measured load time.
  m->SetPosition(0);
  auto ini = MakeOwned<TIniFile>();
  ini->LoadFromStream(m.get());
  return ini;
}

size_t OursQuery(TIniFile* ini, const TNames& names) {
  size_t total = 0;
  for (const WideString& s : names.Sections) {
    TIniSection* sec = ini->FindSection(s);
    for (const WideString& k : names.Keys) total += sec->ReadString(k, u"").size();
  }
  return total;
}

std::string Lower(const char* s) {
  std::string r(s);
  // The cast matters for the ANSI accent: a negative char passed to tolower is undefined
  // behaviour.
  for (char& c : r) c = char(tolower(static_cast<unsigned char>(c)));
  return r;
}

// Stores each value under a lower-case joined key such as "slide7=key3"; a repeated pair keeps the
// last value. Returning non-zero tells libinih the line was handled.
int Handler(void* user, const char* section, const char* name, const char* value) {
  auto& map = *static_cast<std::unordered_map<std::string, std::string>*>(user);
  map[Lower(section) + '=' + Lower(name)] = value;
  return 1;
}

int CountHandler(void* user, const char*, const char*, const char* value) {
  *static_cast<size_t*>(user) += strlen(value);
  return 1;
}

size_t TheirsParse(const std::string& bytes) {
  size_t total = 0;
  ini_parse_string(bytes.c_str(), CountHandler, &total);
  return total;
}

// Each lookup lowers and joins its names again, and the map is freed before returning, so both
// costs fall within the caller's measurement.
size_t TheirsMap(const std::string& bytes, const TNames& names) {
  std::unordered_map<std::string, std::string> map;
  ini_parse_string(bytes.c_str(), Handler, &map);
  size_t total = 0;
  for (const std::string& s : names.SectionsA)
    for (const std::string& k : names.KeysA) {
      auto it = map.find(Lower(s.c_str()) + '=' + Lower(k.c_str()));
      if (it != map.end()) total += it->second.size();
    }
  return total;
}

// Each iteration runs our phases and both libinih passes back to back, so the time the benchmark
// library itself reports is their sum; the separate costs are only in the counters.
void Run(benchmark::State& state, bool utf8) {
  const std::string bytes = Project(utf8);
  const TNames names;
  using TClock = std::chrono::steady_clock;
  auto ms = [](TClock::time_point a, TClock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  double load = 0, query = 0, release = 0, parse = 0, map = 0;
  for (auto _ : state) {
    auto t0 = TClock::now();
    TOwned<TIniFile> ini = OursLoad(bytes);
    auto t1 = TClock::now();
    benchmark::DoNotOptimize(OursQuery(ini.get(), names));
    auto t2 = TClock::now();
    // Freed explicitly so that the cost falls between t2 and t3; left to the end of the scope, it
    // would come after t5 and be missed.
    ini.reset();
    auto t3 = TClock::now();
    benchmark::DoNotOptimize(TheirsParse(bytes));
    auto t4 = TClock::now();
    benchmark::DoNotOptimize(TheirsMap(bytes, names));
    auto t5 = TClock::now();
    load += ms(t0, t1);
    query += ms(t1, t2);
    release += ms(t2, t3);
    parse += ms(t3, t4);
    map += ms(t4, t5);
  }
  const double n = double(state.iterations());
  state.counters["ours_load_ms"] = load / n;
  state.counters["ours_query_ms"] = query / n;
  state.counters["ours_free_ms"] = release / n;
  state.counters["inih_ms"] = parse / n;
  // Uses the sums directly, since the iteration count cancels out: 40 + 10 + 5 ms against 50 ms
  // gives 1.1.
  state.counters["ratio"] = (load + query + release) / parse;
  state.counters["ratio_parse"] = load / parse;
  state.counters["ratio_map"] = (load + query + release) / map;
}

void BM_IniUtf8(benchmark::State& state) { Run(state, true); }
void BM_IniAnsi(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_IniUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniAnsi)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  InitializeUnits();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
