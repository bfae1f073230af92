/*
 * Reads the container inside a show file and tells where each named entry lies, and separately
 * turns a project into the small show of its start-up window. All parsing happens during
 * construction: the trailer gives the bounds, the inflated structure lists the entries, and these
 * are checked before a lookup can use them. The failures caught there end as an error text and a
 * closed file. The start-up part works on its own: a project name is set first, and
 * RewriteStartupProject then replaces only the stream of the project with that name.
 */
#include "LvxLib2/LvxClasses/ovLvxUnpack.h"

#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxSysUtils.h"
#include "ZoDir/ovStreamUtils.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

// The structure's section about itself; it is not an entry, so the bounds check passes over it.
const WideString kProtection = u"$protection$";

WideString Decimal(int64_t value) {
  const std::string s = std::to_string(value);
  return WideString(s.begin(), s.end());
}

// A signed 64-bit decimal number: an optional "-" and digits, nothing else.
bool ParseInt64(const WideString& text, int64_t& value) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) i = 1;
  if (i >= text.size()) return false;
  uint64_t magnitude = 0;
  // The negative range reaches one further, so -9223372036854775808 is accepted.
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                  : uint64_t(std::numeric_limits<int64_t>::max());
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return false;
    const unsigned digit = unsigned(c - u'0');
    // Tests before multiplying, so the magnitude cannot overflow. With 922337203685477580 read so
    // far, a positive number may go on with 7 but not with 8.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negates while still unsigned, because the smallest value has no positive counterpart in 64
  // signed bits.
  value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
  return true;
}

// "_ps" and "_sz": 32-bit, -1 when absent or not a number.
int64_t EntryNumber(TCommonIniSection* section, const char16_t* key) {
  return StrToIntDef(section->ReadString(key, u""), -1);
}

// Guards the name below; StartupProjectName returns a copy, so no caller reads the shared string
// outside the lock.
std::mutex gStartupLock;
WideString gStartupProject;

}  // namespace

// ---- TUnpackStruc ------------------------------------------------------------------------

void TUnpackStruc::Dispose() {
  FDocument.reset();
  TCommonRefObject::Dispose();
}

TIniSection* TUnpackStruc::FindEntrySection(const WideString& name) {
  // Sections are stored under encoded names, so the plain name has to be encoded before the
  // search.
  return FDocument ? FDocument->FindSection(EncodeEntryName(name)) : nullptr;
}

// ---- TLvxUnpack --------------------------------------------------------------------------

TLvxUnpack::TLvxUnpack(const WideString& path) : FPath(path), FKeyText(ContainerKeyText()) { ReadStructure(); }

void TLvxUnpack::Dispose() {
  Close();
  TCommonObject::Dispose();
}

// Leaves FErrorText as it is, so the reason can still be read after closing.
void TLvxUnpack::Close() {
  FStructure.Reset();
  FFile.reset();
}

void TLvxUnpack::Damaged() {
  // Widens the text one byte at a time, which is right for ASCII only.
  FErrorText = WideString(ShowFileDamagedText, ShowFileDamagedText + strlen(ShowFileDamagedText));
  Close();
}

void TLvxUnpack::ReadStructure() {
  try {
    FFile = MakeOwned<TFileStream>(FPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    FFile->EnableReadAhead();
  } catch (const Exception&) {
    // Every exception while opening ends here, a file locked by another program included, not only
    // a missing one.
    FErrorText = ShowFileNotFoundText;
    FFile.reset();
    return;
  }
  try {
    TLvxTrailer trailer;
    switch (ReadTrailer(FFile.get(), trailer)) {
      case TTrailerResult::NoContainer:
        // A file without a container is no error: it is closed with no error text, which tells it
        // from a damaged one.
        Close();
        return;
      case TTrailerResult::Damaged:
        Damaged();
        return;
      case TTrailerResult::Found:
        break;
    }
    FStart = trailer.Start;
    FEnd = trailer.End;
    const int64_t s = trailer.StructureStart;
    TOwned<TMemoryStream> text;
    {
      // The window reads through FFile, so it lives only in this block and is gone before a later
      // failure closes the file.
      auto window = MakeOwned<TPartialStream>(FFile.get(), s, trailer.StructureSize, false);
      text = InflateWhole(window.get(), MaxInflatedStructureSize);
    }
    auto document = MakeOwned<TIniFile>();
    document->Limits = TIniLimits{MaxStructureSections, MaxStructureMemory};  // beyond: damaged
    text->SetPosition(0);
    document->LoadFromStream(text.get());  // whatever the document holds is used
    text.reset();
    FStructure = MakeRef<TUnpackStruc>(std::move(document));
    TIniFile* doc = FStructure->Document();

    // The structure's position as recorded in the file. When it differs from where the trailer
    // found it, the entries have moved by the same distance: recorded 5000 and found 5200 give a
    // shift of 200, so an entry noted at 1000 is read at 1200. Without the record the shift is 0.
    const WideString strucpos = doc->ReadString(kProtection, u"strucpos", u"");
    FShift = 0;
    if (!strucpos.empty() && strucpos != Decimal(s)) {
      // Keeps the shift between 0 and FEnd: with s = 5200 and FEnd = 6000, recorded positions from
      // -800 to 5200 pass. Testing first also keeps the subtraction below from overflowing.
      int64_t recorded = 0;
      // A shift beyond the container's end could place no entry inside it.
      if (!ParseInt64(strucpos, recorded) || recorded > s || recorded < s - FEnd) {
        Damaged();
        return;
      }
      FShift = s - recorded;
    }
    // Must follow the shift, which the check adds to each position.
    if (!EntriesInsideContainer()) {
      Damaged();
      return;
    }
    FVersion = doc->ReadString(kProtection, u"lvxversion", u"");
  } catch (const Exception&) {
    Damaged();  // the file could not be read where its trailer pointed
  }
}

bool TLvxUnpack::EntriesInsideContainer() {
  TIniFile* doc = FStructure->Document();
  for (TCommonIniItem* item = doc->GetFirst(); item; item = doc->GetNext(item)) {
    auto* section = dynamic_cast<TIniSection*>(item);
    // Sections of one name read as one: each name is checked once, at its oldest section.
    if (!section || section->Older() || CompareText(section->GetName(), kProtection, true) == 0) continue;
    const int64_t ps = EntryNumber(section, u"_ps");
    const int64_t sz = EntryNumber(section, u"_sz");
    // FindEntry refuses the same entries, so one skipped here cannot be handed out unchecked.
    if (ps == -1 || sz == -1) continue;  // an absent entry
    if (ps < 0 || sz < 0) return false;
    const int64_t offset = ps + FShift;
    // Compares the size with the room left: at FEnd = 6000 an entry at 5900 may have 100 bytes but
    // not 101.
    if (offset < FStart || offset > FEnd || sz > FEnd - offset) return false;
  }
  return true;
}

// Does no bounds check of its own; it relies on the one made during construction. The result is
// written only when the entry is found.
bool TLvxUnpack::FindEntry(const WideString& name, TLvxEntry& entry) {
  if (!IsOpen() || !FStructure) return false;
  TIniSection* section = FStructure->FindEntrySection(name);
  if (!section) return false;
  const int64_t ps = EntryNumber(section, u"_ps");
  const int64_t sz = EntryNumber(section, u"_sz");
  if (ps == -1 || sz == -1) return false;
  // A missing method reads as 0, and only the low byte is kept, so 258 becomes 2.
  entry.Method = uint8_t(StrToIntDef(section->ReadString(u"_pm", u""), 0) & 0xFF);
  entry.Size = sz;
  entry.Offset = ps + FShift;
  return true;
}

bool TLvxUnpack::FindEntry(const WideString& name, int64_t& offset, uint8_t& method, int64_t& size) {
  TLvxEntry entry;
  if (!FindEntry(name, entry)) return false;
  offset = entry.Offset;
  method = entry.Method;
  size = entry.Size;
  return true;
}

// Gives the caller a stream of its own, whose position is independent of FFile. Null when the show
// is closed or the file cannot be opened again; the error text is not changed.
TOwned<TFileStream> TLvxUnpack::OpenContainerFile() {
  if (!IsOpen()) return nullptr;
  try {
    auto file = MakeOwned<TFileStream>(FPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    file->EnableReadAhead();  // entries are read through windows in pieces of 256 bytes
    return file;
  } catch (const Exception&) {
    return nullptr;
  }
}

// Opens the show and reads its whole structure, so a damaged container answers false just like a
// plain file. The version is written only on success.
bool IsPackedShowFile(const WideString& path, WideString& version) {
  try {
    auto show = MakeOwned<TLvxUnpack>(path);
    if (!show->IsOpen()) return false;
    version = show->Version();
    return true;
  } catch (...) {
    return false;
  }
}

// ---- the start-up window -----------------------------------------------------------------

void SetStartupProjectName(const WideString& name) {
  std::lock_guard<std::mutex> guard(gStartupLock);
  gStartupProject = name;
}

WideString StartupProjectName() {
  std::lock_guard<std::mutex> guard(gStartupLock);
  return gStartupProject;
}

namespace {

// Dialog counts beyond this are not believed: the loops below would not end.
constexpr int32_t kMaxCustomDialogs = 1000;

// A missing source section is passed over and creates no empty one in the target.
void CopySection(TIniFile* from, const WideString& name, TIniFile* to, const WideString& newName) {
  TIniSection* source = from->FindSection(name);
  if (source) to->FindOrAddSection(newName)->Assign(source);
}

}  // namespace

// On success the caller's stream is freed and replaced by a new one at position 0, so other
// pointers to the old stream become invalid. When the name does not match, the stream is not
// touched.
void RewriteStartupProject(const WideString& name, TStream*& stream) {
  if (!stream || name.empty() || name != StartupProjectName()) return;
  auto given = MakeOwned<TIniFile>();
  const int64_t start = stream->GetPosition();
  bool parsed = false;
  try {
    parsed = given->LoadFromStream(stream);
  } catch (const Exception&) {
    parsed = false;
  }
  // Without these sections no start-up show can be built; the caller gets its stream back at the
  // position where it came in.
  if (!parsed || !given->SectionExists(u"dialog_startup") || !given->SectionExists(u"main") ||
      !given->SectionExists(u"FileMap")) {
    stream->SetPosition(start);
    return;
  }
  TIniSection* givenMain = given->FindSection(u"main");
  auto text = [&](const char16_t* key, const WideString& def) { return givenMain->ReadString(key, def); };
  auto number = [&](const char16_t* key, int32_t def) { return StrToIntDef(text(key, u""), def); };

  auto result = MakeOwned<TIniFile>();
  CopySection(given.get(), u"main", result.get(), u"main");
  // The start-up dialog becomes the only slide of the new show.
  CopySection(given.get(), u"dialog_startup", result.get(), u"slide1");
  CopySection(given.get(), u"FileMap", result.get(), u"FileMap");
  TIniSection* main = result->FindSection(u"main");

  const int32_t dialogs = std::clamp(number(u"opt_customdialogscount", 0), 0, kMaxCustomDialogs);
  // Values come from the given project, so writing to the result cannot affect them. One slide
  // ending at 1000 with repeat "stop" makes a show that runs once for a second of play time.
  const std::pair<const char16_t*, WideString> keys[] = {
      {u"opt_fcp", u"0"},
      {u"opt_repeat", u"stop"},
      {u"opt_scr_full", u"0"},
      {u"opt_scr_fullfixedsize", u"0"},
      {u"opt_scr_width", Decimal(number(u"opt_startupwidth", 640))},
      {u"opt_scr_height", Decimal(number(u"opt_startupheight", 480))},
      {u"opt_scr_caption", text(u"stw_caption", u"Startup Window")},
      {u"opt_hidecursor", u"0"},
      {u"opt_synch_count", u"0"},
      {u"opt_synchpos1", u"1000"},
      {u"opt_synch_pointscount", u"1"},
      {u"opt_slidescount", u"1"},
      {u"opt_fx_enable", u"0"},
      {u"opt_fx_neweffectscount", u"0"},
      {u"opt_runapponexit", u"0"},
      {u"opt_runapponexitiflastslide", u"1"},
      {u"opt_runapponexitfn", u""},
      {u"opt_usepass", u"0"},
      {u"opt_logo", u"0"},
      {u"opt_lockf1", number(u"opt_lockf1", 1) != 0 ? u"1" : u"0"},
      {u"opt_customdialogscount", Decimal(dialogs)},
  };
  for (const auto& [key, value] : keys) main->WriteString(key, value);
  for (int32_t k = 1; k <= dialogs; ++k) {
    const WideString key = u"custom_dialog" + Decimal(k);
    // A missing name gets a placeholder, so the numbered keys run from 1 to the count without a
    // gap.
    main->WriteString(key, text(key.c_str(), u"NotFound"));
  }
  CopySection(given.get(), u"dialog_help", result.get(), u"dialog_help");
  for (int32_t k = 1; k <= dialogs; ++k) {
    const WideString section = u"dialog_" + Decimal(k) + u"_";
    CopySection(given.get(), section, result.get(), section);
  }
  for (TIniObject* o = main->GetFirstObject(); o; o = main->GetNextObject(o)) {
    if (CompareText(o->GetTypeName(), u"Music", true) == 0) {
      // The loop must end here, since the freed object cannot lead to the next one; only the first
      // Music object is removed.
      FreeObject(o);  // the start-up window plays no music
      break;
    }
  }

  // The new stream is complete before the old one is freed, so an exception while saving still
  // leaves the caller a valid stream.
  auto out = MakeOwned<TMemoryStream>();
  result->SaveToStream(out.get());
  out->SetPosition(0);
  FreeAndNil(stream);
  stream = out.release();
}
