/*
 * Keeps a list of key times and a list of spans that refer to those keys by index, not by time.
 * Adding or removing a key moves the indexes behind it, so the spans have to be renumbered in step
 * or they would join the wrong keys. A curve travels as one line of items, and the writer and the
 * reader must agree on their order. Reading does not compare span indexes with the number of keys;
 * FitToKeyTimes does that against the real times.
 */
#include "LvxLib2/SpeedStorage.h"

#include "ZoDir/Win32/oxExceptions.h"

#include <charconv>
#include <cstdio>
#include <string>

TSpeedStorage::TSpeedStorage(int32_t time) { FKeys.push_back(TSpeedKey{time}); }

// A key goes behind keys of the same time: 1000 added to 0, 1000, 2000 gets index 2. The scan
// relies on ascending times. Spans are left alone here; InsertKey renumbers them.
int32_t TSpeedStorage::AddKey(int32_t time) {
  size_t i = 0;
  while (i < FKeys.size() && FKeys[i].Time <= time) ++i;
  FKeys.insert(FKeys.begin() + std::ptrdiff_t(i), TSpeedKey{time});
  return int32_t(i);
}

void TSpeedStorage::InsertKey(int32_t time) {
  if (FKeys.empty()) {
    AddKey(time);
    return;
  }
  if (FKeys.size() == 1) {
    AddKey(time);
    FIntervals.push_back(TInterval{0, 1, DefaultA, DefaultB});
    return;
  }
  const int32_t b = AddKey(time);
  if (b == 0) {
    // Index 0 stays and higher ones move up, so a first span [0, 1] becomes [0, 2] and now starts
    // at the new key.
    for (auto& iv : FIntervals) {
      if (iv.From > 0) ++iv.From;
      if (iv.To > 0) ++iv.To;
    }
  } else if (b == KeyCount() - 1) {
    // A key behind all others stretches the last span: [1, 2] becomes [1, 3].
    if (!FIntervals.empty()) FIntervals.back().To = b;
  } else {
    // Indexes from b up move by one. With b = 1, the spans [0, 1] and [1, 2] become [0, 2] and [2,
    // 3]: the span around the new key widens and is not split.
    for (auto& iv : FIntervals) {
      if (iv.From > b - 1) ++iv.From;
      if (iv.To > b - 1) ++iv.To;
    }
  }
}

void TSpeedStorage::RemoveKey(int32_t time) {
  if (FKeys.size() < 2) return;
  int32_t b = -1;
  for (size_t i = 0; i < FKeys.size(); ++i)
    if (FKeys[i].Time == time) {
      b = int32_t(i);
      break;
    }
  LVX_ASSERT(b >= 0, "Key time not found");
  // c is the span that starts at the removed key and d the one that ends there; which of them
  // exist decides the repair.
  int32_t c = -1, d = -1;
  for (size_t i = 0; i < FIntervals.size(); ++i) {
    if (c < 0 && FIntervals[i].From == b) c = int32_t(i);
    if (d < 0 && FIntervals[i].To == b) d = int32_t(i);
  }
  auto shiftAbove = [&] {
    for (auto& iv : FIntervals) {
      if (iv.From > b) --iv.From;
      if (iv.To > b) --iv.To;
    }
  };
  if (d >= 0 && c < 0) {
    // The span draws back to the key before: [0, 2] without key 2 becomes [0, 1], while [0, 1]
    // without key 1 is left empty and goes.
    TInterval& iv = FIntervals[size_t(d)];
    --iv.To;
    shiftAbove();
    if (iv.To <= iv.From) FIntervals.erase(FIntervals.begin() + d);
  } else if (c >= 0 && d < 0) {
    // From keeps its number, which names the following key once the key is erased; only To moves
    // down.
    shiftAbove();
    if (FIntervals[size_t(c)].From >= FIntervals[size_t(c)].To) FIntervals.erase(FIntervals.begin() + c);
  } else if (c < 0 && d < 0) {
    shiftAbove();
  } else {
    // Two spans meet at the key and merge into the earlier one, which keeps its own A and B. [0,
    // 1] and [1, 2] without key 1 shift to [0, 1] and [1, 1], then leave [0, 1].
    shiftAbove();
    FIntervals[size_t(d)].To = FIntervals[size_t(c)].To;
    FIntervals.erase(FIntervals.begin() + c);
  }
  FKeys.erase(FKeys.begin() + b);
}

void TSpeedStorage::GetInterval(int32_t index, int32_t& from, long double& a, long double& b, int32_t& to) const {
  const TInterval& iv = FIntervals.at(size_t(index));
  from = iv.From;
  a = iv.A;
  b = iv.B;
  to = iv.To;
}

void TSpeedStorage::SetKeyTimes(const int32_t* times, int32_t count) {
  LVX_ASSERT(count == KeyCount(), "Key count mismatch");
  for (int32_t i = 0; i < count; ++i) FKeys[size_t(i)].Time = times[i];
}

int32_t TSpeedStorage::FitToKeyTimes(const std::vector<int32_t>& times, bool& keysReplaced) {
  const int32_t n = int32_t(times.size());
  int32_t dropped = 0;
  // Runs backwards so that an erase does not move the spans still to be checked.
  for (size_t i = FIntervals.size(); i-- > 0;) {
    const TInterval& iv = FIntervals[i];
    if (iv.From > iv.To || iv.From < 0 || iv.To >= n) {
      FIntervals.erase(FIntervals.begin() + std::ptrdiff_t(i));
      ++dropped;
    }
  }
  // The remaining spans were checked against n, so they fit whichever way the times are taken
  // over.
  keysReplaced = KeyCount() != n;
  if (keysReplaced) {
    FKeys.clear();
    for (int32_t t : times) FKeys.push_back(TSpeedKey{t});
  } else {
    SetKeyTimes(times.data(), n);
  }
  return dropped;
}

WideString SpeedFloatToText(long double value) {
  char buf[128];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 16);
  // A value too long for the buffer is written as 0.
  std::string s = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A tiny negative value such as -1e-20 rounds to -0.0000000000000000 and is trimmed to "-0".
  if (s == "-0") s = "0";
  return WideString(s.begin(), s.end());
}

WideString TSpeedStorage::ToText() const {
  WideString out;
  auto put = [&out](const WideString& item) {
    out += item;
    // The last item is closed too, because the reader refuses an item without its semicolon.
    out += u';';
  };
  auto putInt = [&put](int64_t v) {
    const std::string s = std::to_string(v);
    put(WideString(s.begin(), s.end()));
  };
  putInt(KeyCount());
  for (const auto& k : FKeys) putInt(k.Time);
  putInt(IntervalCount());
  for (const auto& iv : FIntervals) {
    putInt(iv.From);
    putInt(iv.To);
    put(SpeedFloatToText(iv.A));
    put(SpeedFloatToText(iv.B));
  }
  put(SpeedFloatToText(DefaultA));
  put(SpeedFloatToText(DefaultB));
  return out;
}

void TSpeedStorage::Reset() {
  FKeys.clear();
  FIntervals.clear();
}

namespace {

// Reads the items of a curve text one ";" at a time.
class TItemReader {
public:
  explicit TItemReader(const WideString& text) : FText(text) {}
  bool AtEnd() const { return FPos >= FText.size(); }
  bool Next(std::string& item) {
    const size_t end = FText.find(u';', FPos);
    if (end == WideString::npos) return false;
    item.clear();
    for (size_t i = FPos; i < end; ++i) {
      if (FText[i] > 0x7F) return false;
      item += char(FText[i]);
    }
    FPos = end + 1;
    return true;
  }
  bool Int(int32_t& v) {
    std::string s;
    if (!Next(s)) return false;
    // from_chars accepts neither leading spaces nor a plus sign, so both are skipped by hand.
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    if (b < s.size() && s[b] == '+') ++b;
    auto r = std::from_chars(s.data() + b, s.data() + s.size(), v);
    // The number must fill the rest of the item: "12x" and an empty item both fail.
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && b < s.size();
  }
  bool Float(long double& v) {
    std::string s;
    if (!Next(s)) return false;
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    if (b < s.size() && s[b] == '+') ++b;
    auto r = std::from_chars(s.data() + b, s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && b < s.size();
  }

private:
  const WideString& FText;
  size_t FPos = 0;
};

}  // namespace

void TSpeedStorage::FromText(const WideString& text) {
  Reset();
  TItemReader r(text);
  // A text that does not read leaves a single key at 0 and no spans, whatever was taken in before
  // the failure.
  auto fail = [this] {
    Reset();
    FKeys.push_back(TSpeedKey{0});
  };
  int32_t n = 0;
  if (!r.Int(n) || n < 0 || n > MaxItems) return fail();
  for (int32_t i = 0; i < n; ++i) {
    int32_t t = 0;
    if (!r.Int(t)) return fail();
    FKeys.push_back(TSpeedKey{t});
  }
  int32_t k = 0;
  if (!r.Int(k) || k < 0 || k > MaxItems) return fail();
  for (int32_t i = 0; i < k; ++i) {
    TInterval iv;
    if (!r.Int(iv.From) || !r.Int(iv.To) || !r.Float(iv.A) || !r.Float(iv.B)) return fail();
    if (iv.From == iv.To && n > 1) continue;
    FIntervals.push_back(iv);
  }
  // The default pair may be absent. Both numbers are read before either is stored, so a failure
  // keeps the old pair.
  if (!r.AtEnd()) {
    long double a = 0, b = 0;
    if (!r.Float(a) || !r.Float(b)) return fail();
    DefaultA = a;
    DefaultB = b;
  }
}
