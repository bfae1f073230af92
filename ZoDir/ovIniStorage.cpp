/*
 * Keeps an INI document as a tree of doubly linked items, where lines and headers hold their text
 * and positions into it count from 1. Items come and go through InsertBefore and Remove, whose
 * hooks keep two indexes in step: a hash table of keys and a map from lower-case name to the
 * newest section of that name. Sections of one name form a chain and share the key table of the
 * oldest. Items live on the heap or in the document's arena, and a pointer in front of each tells
 * operator delete which.
 */
#include "ZoDir/ovIniStorage.h"

#include "ZoDir/ovHashUtils.h"
#include "ZoDir/ovParser.h"
#include "ZoDir/Win32/oxStringUtils.h"
#include "ZoDir/Win32/oxSysUtils.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace {

bool IsBlank(char16_t c) { return c == 9 || c == 32; }

// Appends a new item to a collection; the item is freed when the collection refuses it.
template <class T>
T* AddNew(TIniCollection* collection, T* item) {
  TOwned<T> owned(item);
  collection->Add(item);
  return owned.release();
}

// A start outside the text or a count below 1 gives an empty result, and a count that runs past
// the end is cut off there.
WideString SafeCopy(std::u16string_view text, int32_t start, int32_t count) {
  if (start < 1 || count <= 0 || size_t(start - 1) >= text.size()) return WideString();
  return WideString(text.substr(size_t(start - 1), size_t(count)));
}

// The 1-based position of the last non-blank from `from` to `to`; from - 1 when there is none.
int32_t LastNonBlank(std::u16string_view text, int32_t from, int32_t to) {
  to = std::min(to, int32_t(text.size()));
  while (to >= from && to >= 1 && IsBlank(text[size_t(to - 1)])) --to;
  return to >= from ? to : from - 1;
}

char16_t LowerAscii(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; }

// A looked-up name in lower case: ASCII names are lowered on the fly, without a copy.
class TLowerName {
public:
  // Keeps a reference, so the name must outlive this object. The hash has to match
  // TIniIdent::Bucket step by step, or a key would be sought in the wrong chain: "Key" and "KEY"
  // both run through 0x6B, 0x715 and 0x71C9.
  explicit TLowerName(const WideString& name) : FName(name) {
    uint32_t h = 0;
    for (char16_t c : name) {
      if (c >= 128) {
        // The first non-ASCII character discards the partial hash and starts over on the whole
        // name, lowered by LowerCase.
        FLowered = LowerCase(name);
        FAscii = false;
        h = HashOf(FLowered);
        break;
      }
      h = (h << 4) + uint8_t(LowerAscii(c));
      if (h >= 0x10000000u) h = (h ^ ((h >> 28) << 4)) & 0x0FFFFFFFu;
    }
    FHash = h;
  }
  uint32_t Hash() const { return FHash; }
  bool Ascii() const { return FAscii; }
  // Equal to a lower-case text.
  bool Is(std::u16string_view lower) const {
    if (!FAscii) return lower == std::u16string_view(FLowered);
    if (lower.size() != FName.size()) return false;
    for (size_t i = 0; i < lower.size(); ++i)
      if (LowerAscii(FName[i]) != lower[i]) return false;
    return true;
  }
  // Equal to a lower-case ASCII range of a text.
  bool IsAsciiRange(const char16_t* text, size_t length) const {
    if (!FAscii || length != FName.size()) return false;
    for (size_t i = 0; i < length; ++i)
      if (LowerAscii(FName[i]) != LowerAscii(text[i])) return false;
    return true;
  }

private:
  const WideString& FName;
  WideString FLowered;
  uint32_t FHash = 0;
  bool FAscii = true;
};

}  // namespace

// ---- TIniArena --------------------------------------------------------------------------------

namespace {

// Blocks of freed documents, kept for the next ones (their pages are mapped already). The
// store lives as long as the process, so that documents freed at any time may use it.
class TSpareBlocks {
public:
  static TSpareBlocks& Get() {
    static TSpareBlocks* store = new TSpareBlocks;
    return *store;
  }
  // Null when no block is kept; the caller then allocates one. A block handed out still holds the
  // bytes of its last use.
  uint8_t* Take() {
    std::lock_guard<std::mutex> guard(FLock);
    if (FBlocks.empty()) return nullptr;
    uint8_t* b = FBlocks.back();
    FBlocks.pop_back();
    return b;
  }
  // False when the store is full: the caller frees the block.
  bool Keep(uint8_t* block) {
    std::lock_guard<std::mutex> guard(FLock);
    if (FBlocks.size() >= kMax) return false;
    FBlocks.push_back(block);
    return true;
  }

private:
  static constexpr size_t kMax = 256;  // 16 MB
  std::mutex FLock;
  std::vector<uint8_t*> FBlocks;
};

}  // namespace

TIniArena::~TIniArena() {
  // A block that the store takes is released from its owner here; the others are freed along with
  // FBlocks.
  for (auto& b : FBlocks)
    if (TSpareBlocks::Get().Keep(b.get())) (void)b.release();
}

void* TIniArena::Allocate(size_t size) {
  // Rounded up to a multiple of 8 so that the next piece starts aligned: 13 becomes 16, and 16
  // stays 16.
  size = (size + 7) & ~size_t(7);
  if (size > BlockSize / 4) {
    // Large pieces get blocks of their own, which are not kept.
    FLarge.emplace_back(new uint8_t[size]);
    return FLarge.back().get();
  }
  // When a piece does not fit, the rest of the current block is given up. Pieces are not freed one
  // by one; their blocks go with the arena.
  if (size > FLeft) {
    uint8_t* block = TSpareBlocks::Get().Take();
    if (!block) block = new uint8_t[BlockSize];
    FBlocks.emplace_back(block);
    FNext = block;
    FLeft = BlockSize;
  }
  void* p = FNext;
  FNext += size;
  FLeft -= size;
  return p;
}

const char16_t* TIniArena::CopyText(const char16_t* text, size_t length) {
  // An empty text gives a static literal, so the result is not null. Other texts are copied
  // without a terminator, so the length must be kept beside the pointer.
  if (length == 0) return u"";
  auto* p = static_cast<char16_t*>(Allocate(length * sizeof(char16_t)));
  std::copy_n(text, length, p);
  return p;
}

// Every item carries the arena it was placed in (null: the heap) in front of it.
namespace {
// The item starts right behind this header. That keeps it aligned only while no item type needs
// more than pointer-sized alignment, which the assertion below checks.
constexpr size_t kItemHeader = sizeof(void*);
static_assert(alignof(TIniIdent) <= kItemHeader && alignof(TIniSection) <= kItemHeader &&
              alignof(TIniObject) <= kItemHeader && alignof(TIniStorage) <= kItemHeader);
TIniArena*& ArenaOf(void* item) { return *reinterpret_cast<TIniArena**>(static_cast<uint8_t*>(item) - kItemHeader); }
}  // namespace

void* TCommonIniItem::operator new(size_t size) {
  auto* p = static_cast<uint8_t*>(::operator new(size + kItemHeader));
  *reinterpret_cast<TIniArena**>(p) = nullptr;
  return p + kItemHeader;
}

void* TCommonIniItem::operator new(size_t size, TIniArena* arena) {
  auto* p = static_cast<uint8_t*>(arena->Allocate(size + kItemHeader));
  *reinterpret_cast<TIniArena**>(p) = arena;
  // Each item placed in the arena takes one hold, which operator delete gives back through
  // Release.
  arena->Hold();
  return p + kItemHeader;
}

void TCommonIniItem::operator delete(void* p) {
  if (!p) return;
  // The header lies in front of the object, so it can still be read after the destructor has run.
  if (TIniArena* arena = ArenaOf(p)) arena->Release();
  else ::operator delete(static_cast<uint8_t*>(p) - kItemHeader);
}

// The language calls this form when a constructor raises in `new (arena)`; it gives back the hold
// taken there.
void TCommonIniItem::operator delete(void* p, TIniArena*) { operator delete(p); }

// A line break inside a stored text would come back as separate lines on the next load, so it is
// refused before it gets into an item.
void CheckIniLineText(const WideString& text, const char* what) {
  if (text.find_first_of(u"\r\n") != WideString::npos)
    throw EIniTextError(std::string("Line break in the INI ") + what);
}

// A name that the parser would cut, split or not find again.
static void CheckIniName(const WideString& name, const char* what) {
  CheckIniLineText(name, what);
  if (name.empty()) throw EIniTextError(std::string("Empty INI ") + what);
  if (IsBlank(name.front()) || IsBlank(name.back()))
    throw EIniTextError(std::string("Leading or trailing blank in the INI ") + what);
}

static void CheckSectionName(const WideString& name) {
  CheckIniName(name, "section name");
  // The parser would end the name at that bracket: "[a]b]" reads back as a section named "a".
  if (name.find(u']') != WideString::npos) throw EIniTextError("\"]\" in the INI section name");
}

// A key line is read back only when its name is one word without "=" that does not start a
// comment, a section header or a text line.
static void CheckKeyName(const WideString& name) {
  CheckIniName(name, "key name");
  if (name.find_first_of(u"= \t") != WideString::npos)
    throw EIniTextError("\"=\" or a blank in the INI key name");
  if (name.front() == u';' || name.front() == u'[')
    throw EIniTextError("INI key name starting with \";\" or \"[\"");
}

// ---- TCommonIniItem ---------------------------------------------------------------------------

void TCommonIniItem::Dispose() {
  // Leaving the parent also takes the item out of the key table or section map, so neither is left
  // pointing at freed memory.
  if (FParent) FParent->Remove(this);
  TCommonObject::Dispose();
}

void TCommonIniItem::Add(TCommonIniItem*) { LVX_ASSERT_FAIL(std::string(ClassName()) + " cann`t has subitems"); }

void TCommonIniItem::Remove(TCommonIniItem*) {
  LVX_ASSERT_FAIL(std::string(ClassName()) + " cann`t has subitems");
}

void TCommonIniItem::SetParent(TIniCollection* collection) {
  // With a null collection the item ends up on its own, and freeing it is then up to the caller.
  if (FParent) FParent->Remove(this);
  FPrev = FNext = nullptr;
  if (collection) collection->Add(this);
}

// ---- line items -------------------------------------------------------------------------------

bool TIniEmptyLine::SaveTo(IIniLineSink* sink) {
  sink->WriteEmptyLine();
  return true;
}

void TIniEmptyLine::CopyTo(TIniCollection* collection) { AddNew(collection, new TIniEmptyLine()); }

bool TIniTextLine::SaveTo(IIniLineSink* sink) {
  sink->WriteLine(Text());
  return true;
}

void TIniTextLine::CopyTo(TIniCollection* collection) { AddNew(collection, new TIniTextLine(Text())); }

void TIniTextLine::SetText(WideString text) {
  // FText points into this string, so both change together. The argument is a string of its own,
  // which lets SetValue build it from the very text that is replaced here.
  FOwnText = std::make_unique<WideString>(std::move(text));
  FText = FOwnText->data();
  FLength = int32_t(FOwnText->size());
}

void TIniComment::CopyTo(TIniCollection* collection) {
  AddNew(collection, new TIniComment(Text(), FCommentStart));
}

void TIniIdent::CopyTo(TIniCollection* collection) {
  AddNew(collection, new TIniIdent(Text(), FNameStart, FNameLength, FValueStart));
}

WideString TIniIdent::GetName() { return SafeCopy(TextView(), FNameStart, FNameLength); }

WideString TIniIdent::GetValue() const {
  // In "Key = a b  " the value starts at 7 and the last non-blank is at 9, so 3 characters are
  // copied. For "Key=" the start is 5 and LastNonBlank gives 4, which makes the count 0 and the
  // value empty.
  const int32_t last = LastNonBlank(TextView(), FValueStart, FLength);
  return SafeCopy(TextView(), FValueStart, last - FValueStart + 1);
}

void TIniIdent::SetValue(const WideString& value) {
  CheckIniLineText(value, "value");
  // Everything before the value is kept, with the blanks around "=": "Key = old" turns into "Key =
  // new". The name does not move or change, so the key stays in its bucket and needs no new
  // registration.
  WideString text(TextView().substr(0, std::min(size_t(FValueStart - 1), size_t(FLength))));
  text += value;
  SetText(std::move(text));
}

// The lower-case form of a range of a text; ASCII is mapped in place.
static void LowerRange(std::u16string_view text, int32_t start, int32_t count, WideString& out) {
  if (start < 1 || count <= 0 || size_t(start - 1) >= text.size()) {
    out.clear();
    return;
  }
  out.assign(text.substr(size_t(start - 1), size_t(count)));
  for (char16_t& c : out) {
    if (c >= 128) {
      out = LowerCase(out);
      return;
    }
    if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
  }
}

// The name's range within the text (empty when it lies outside).
static std::u16string_view NameRange(std::u16string_view text, int32_t start, int32_t count) {
  if (start < 1 || count <= 0 || size_t(start - 1) >= text.size()) return {};
  return text.substr(size_t(start - 1), size_t(count));
}

int32_t TIniIdent::Bucket() {
  // A negative FBucket means not worked out yet. The same pass settles FAsciiName, which FindKey
  // relies on for every key in a table, and builds FLowerName for a non-ASCII name.
  if (FBucket < 0) {
    const std::u16string_view name = NameRange(TextView(), FNameStart, FNameLength);
    uint32_t h = 0;
    FAsciiName = true;
    for (char16_t c : name) {
      if (c >= 128) {
        FAsciiName = false;
        break;
      }
      h = (h << 4) + uint8_t(LowerAscii(c));
      if (h >= 0x10000000u) h = (h ^ ((h >> 28) << 4)) & 0x0FFFFFFFu;
    }
    if (!FAsciiName) {
      FLowerName = std::make_unique<WideString>();
      LowerRange(TextView(), FNameStart, FNameLength, *FLowerName);
      h = HashOf(*FLowerName);
    }
    FBucket = int32_t(h % uint32_t(TIniIdentList::KeyBuckets));
  }
  return FBucket;
}

const WideString& TIniIdent::LowerName() {
  // Comes first because it may build FLowerName itself.
  Bucket();
  if (!FLowerName) {
    FLowerName = std::make_unique<WideString>();
    LowerRange(TextView(), FNameStart, FNameLength, *FLowerName);
  }
  return *FLowerName;
}

bool TIniIdent::NameIs(std::u16string_view lower) {
  // After this call a non-ASCII name has its FLowerName, so the dereference below holds. The
  // argument must be in lower case already; it is compared as it stands.
  Bucket();
  if (!FAsciiName) return lower == std::u16string_view(*FLowerName);
  const std::u16string_view name = NameRange(TextView(), FNameStart, FNameLength);
  if (name.size() != lower.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (LowerAscii(name[i]) != lower[i]) return false;
  return true;
}

// ---- TIniCollection ---------------------------------------------------------------------------

void TIniCollection::Dispose() {
  // The collection leaves its parent before it is emptied: the oldest section of a name must first
  // hand the keys of its namesakes over to another table, as its own goes away. Remove also nulls
  // FParent, so the inherited Dispose does not remove it a second time.
  if (FParent) FParent->Remove(this);
  Clear();
  TCommonIniItem::Dispose();
}

// A null `before` appends. Otherwise it must be an item of this collection and not the inserted
// item itself, which is first taken out of its old parent, even when that is this same collection.
void TIniCollection::InsertBefore(TCommonIniItem* item, TCommonIniItem* before) {
  if (item->FParent) item->FParent->Remove(item);
  item->FParent = this;
  item->FNext = before;
  item->FPrev = before ? before->FPrev : FLast;
  if (item->FPrev) item->FPrev->FNext = item;
  else FFirst = item;
  if (before) before->FPrev = item;
  else FLast = item;
  // The hook runs last, when the item is fully linked and knows its parent.
  ItemJoined(item);
}

void TIniCollection::Add(TCommonIniItem* item) { InsertBefore(item, nullptr); }

void TIniCollection::Remove(TCommonIniItem* item) {
  LVX_ASSERT(item && item->FParent == this, "Item of another collection");
  // The tables let go of the item first, while its links are still whole. Remove does not free the
  // item; afterwards it belongs to the caller.
  ItemLeaving(item);
  if (item->FPrev) item->FPrev->FNext = item->FNext;
  else FFirst = item->FNext;
  if (item->FNext) item->FNext->FPrev = item->FPrev;
  else FLast = item->FPrev;
  item->FPrev = item->FNext = nullptr;
  item->FParent = nullptr;
}

bool TIniCollection::SaveTo(IIniLineSink* sink) {
  SaveHeader(sink);
  // The results of the items are not looked at; only an exception from the sink cuts the walk
  // short.
  for (TCommonIniItem* i = FFirst; i; i = i->Next()) i->SaveTo(sink);
  return true;
}

// The loop ends because a freed item's Dispose removes it from this list, which moves FLast back
// by one.
void TIniCollection::Clear() {
  while (FLast) FreeObject(FLast);
}

void TIniCollection::DropItems() {
  // From the last to the first, as Clear frees them.
  TCommonIniItem* item = FLast;
  FFirst = FLast = nullptr;
  while (item) {
    TCommonIniItem* prev = item->FPrev;
    // Without a parent the item's Dispose skips Remove, so no hook runs and no table is touched.
    // Tables that list the items must therefore be dropped beforehand, as TIniIdentList::DropItems
    // and TIniStorage::Clear do.
    item->FParent = nullptr;
    item->FPrev = item->FNext = nullptr;
    if (TIniCollection* c = item->AsCollection()) c->DropItems();
    FreeObject(item);
    item = prev;
  }
}

void TIniCollection::Assign(TIniCollection* source) {
  if (source == this) return;
  // Clearing comes before the null test, so a null source simply empties this collection.
  Clear();
  if (!source) return;
  for (TCommonIniItem* i = source->GetFirst(); i; i = i->Next()) i->CopyTo(this);
}

// ---- TIniIdentList ----------------------------------------------------------------------------

void TIniIdentList::Clear() {
  TIniCollection::Clear();
  // The table may still hold keys of newer sections of the same name.
  for (TIniIdent* k : FBuckets)
    if (k) return;
  FBuckets.clear();
  FBuckets.shrink_to_fit();
}

void TIniIdentList::DropItems() {
  // The keys go with their items; no chain is walked for them.
  FBuckets.clear();
  FBuckets.shrink_to_fit();
  TIniCollection::DropItems();
}

void TIniIdentList::RegisterKey(TIniIdent* key) {
  // A key is in one table at most, as it has a single FNextInBucket link.
  if (key->FTable) UnregisterKey(key);
  if (key->NameLength() <= 0) return;
  const size_t b = size_t(key->Bucket());
  // The table grows only as far as the highest bucket in use: a first key in bucket 5 makes it 6
  // entries long.
  if (FBuckets.size() <= b) FBuckets.resize(b + 1, nullptr);
  // New keys go to the front of the chain, so of several keys with one name FindKey returns the
  // one registered last: after x=1 and x=2 it finds x=2.
  key->FNextInBucket = FBuckets[b];
  FBuckets[b] = key;
  key->FTable = this;
}

void TIniIdentList::UnregisterKey(TIniIdent* key) {
  // The key's own record decides, not this list: a key in a newer section sits in the table of
  // that section's oldest namesake.
  TIniIdentList* table = key->FTable;
  if (!table) return;
  const size_t b = size_t(key->FBucket);
  if (b < table->FBuckets.size()) {
    // p is the address of the link that leads to the key, so the head of the chain needs no case
    // of its own.
    TIniIdent** p = &table->FBuckets[b];
    while (*p && *p != key) p = &(*p)->FNextInBucket;
    if (*p) *p = key->FNextInBucket;
  }
  key->FNextInBucket = nullptr;
  key->FTable = nullptr;
}

void TIniIdentList::RegisterOwnKeys() {
  // Goes from first to last, so that the last of several equal keys ends up at the front of its
  // chain again.
  for (TCommonIniItem* i = FFirst; i; i = i->Next())
    if (auto* k = i->AsIdent()) RegisterKey(k);
}

void TIniIdentList::UnregisterOwnKeys() {
  for (TCommonIniItem* i = FFirst; i; i = i->Next())
    if (auto* k = i->AsIdent()) UnregisterKey(k);
}

void TIniIdentList::ItemJoined(TCommonIniItem* item) {
  if (auto* k = item->AsIdent()) RegisterKey(k);
}

void TIniIdentList::ItemLeaving(TCommonIniItem* item) {
  if (auto* k = item->AsIdent()) UnregisterKey(k);
}

TIniIdent* TIniIdentList::FindKey(const WideString& name) {
  if (FBuckets.empty()) return nullptr;
  const TLowerName lower(name);
  const size_t b = lower.Hash() % uint32_t(KeyBuckets);
  // RegisterKey grows the table just as far as needed, so a bucket beyond its end holds no key.
  if (b >= FBuckets.size()) return nullptr;
  for (TIniIdent* k = FBuckets[b]; k; k = k->FNextInBucket) {
    // A key in a table knows its bucket, and so whether its name is ASCII.
    if (lower.Ascii() && k->FAsciiName ? lower.IsAsciiRange(k->FText + (k->FNameStart - 1), size_t(k->FNameLength))
                                       : lower.Is(k->LowerName()))
      return k;
  }
  return nullptr;
}

TIniIdent* TIniIdentList::FindOrAddKeyAt(const WideString& name, int32_t indent) {
  // A key that exists is returned as it is; the name check and the indent concern a new one only.
  if (TIniIdent* k = TIniIdentList::FindKey(name)) return k;
  CheckKeyName(name);
  if (indent < 0) indent = 0;
  WideString text(size_t(indent), u' ');
  text += name;
  text += u'=';
  // With indent 2 and the name "Key" the text is "  Key=": the name starts at 3 with length 3, and
  // the value starts at 7, one past the end, so it reads as empty until SetValue appends to it.
  auto* key = new TIniIdent(text, indent + 1, int32_t(name.size()), int32_t(text.size()) + 1);
  // Directly after the last key line; the first item when there is none.
  TCommonIniItem* last = FLast;
  while (last && !dynamic_cast<TIniIdent*>(last)) last = last->Prev();
  // A block that holds nothing but its `end` line thus gets the key in front of that line.
  InsertBefore(key, last ? last->Next() : FFirst);
  return key;
}

TIniIdent* TIniIdentList::FindOrAddKey(const WideString& name) { return FindOrAddKeyAt(name, 0); }

TIniObject* TIniIdentList::GetFirstObject() {
  for (TCommonIniItem* i = FFirst; i; i = i->Next())
    if (auto* o = dynamic_cast<TIniObject*>(i)) return o;
  return nullptr;
}

TIniObject* TIniIdentList::GetNextObject(TCommonIniItem* item) {
  for (TCommonIniItem* i = item ? item->Next() : nullptr; i; i = i->Next())
    if (auto* o = dynamic_cast<TIniObject*>(i)) return o;
  return nullptr;
}

// ---- TCommonIniSection ------------------------------------------------------------------------

WideString TCommonIniSection::GetName() { return SafeCopy(FHeader, FNameStart, FNameLength); }

void TCommonIniSection::Rename(const WideString& newName) {
  CheckIniLineText(newName, "name");
  // The clamps keep the range inside the header. In "[Old]" the name starts at 2 with length 3, so
  // the new name "Newer" replaces 3 characters from index 1 and gives "[Newer]".
  const size_t at = std::min(size_t(std::max(FNameStart - 1, 0)), FHeader.size());
  const size_t count = std::min(size_t(std::max(FNameLength, 0)), FHeader.size() - at);
  FHeader.replace(at, count, newName);
  FNameLength = int32_t(newName.size());
}

WideString TCommonIniSection::ReadString(const WideString& key, const WideString& defaultValue) {
  TIniIdent* k = FindKey(key);
  return k ? k->GetValue() : defaultValue;
}

void TCommonIniSection::WriteString(const WideString& key, const WideString& value) {
  // Checked before the key is looked up, so that a refused value leaves no new empty key behind.
  CheckIniLineText(value, "value");
  FindOrAddKey(key)->SetValue(value);
}

void TCommonIniSection::SaveHeader(IIniLineSink* sink) { sink->WriteLine(FHeader); }

// ---- TIniObject -------------------------------------------------------------------------------

TIniObject::TIniObject(WideString header, int32_t nameStart, int32_t nameLength, int32_t typeStart, int32_t indent,
                       bool hasColon)
    : TCommonIniSection(std::move(header), nameStart, nameLength),
      FTypeStart(typeStart),
      FIndent(indent),
      FHasColon(hasColon) {}

TIniObject* TIniObject::CreateCopy() {
  return new TIniObject(FHeader, FNameStart, FNameLength, FTypeStart, FIndent, FHasColon);
}

void TIniObject::CopyTo(TIniCollection* collection) {
  // CreateCopy is virtual, so a TIniExtraObject keeps its keyword. It copies the header only; the
  // items follow through Assign at the end.
  TOwned<TIniObject> copy(CreateCopy());
  // Inside a block, the copy goes before its closing line.
  auto* target = dynamic_cast<TIniObject*>(collection);
  TCommonIniItem* last = target ? target->GetLast() : nullptr;
  if (last && dynamic_cast<TIniTextLine*>(last)) {
    target->InsertBefore(copy.get(), last);
  } else {
    collection->Add(copy.get());
  }
  copy.release()->Assign(this);
}

void TIniObject::Rename(const WideString& newName) {
  // Taken before the inherited Rename overwrites FNameLength. In "object Foo: TBar" the type
  // starts at 13; renaming Foo to "Button" gives a delta of 3 and moves that start to 16.
  const int32_t delta = int32_t(newName.size()) - FNameLength;
  const bool typeAfter = FTypeStart > FNameStart || (FTypeStart == FNameStart && FNameLength > 0);
  TCommonIniSection::Rename(newName);
  if (typeAfter) FTypeStart += delta;
}

// A new key is indented two blanks deeper than the header line of its block.
TIniIdent* TIniObject::FindOrAddKey(const WideString& name) { return FindOrAddKeyAt(name, FIndent + 2); }

WideString TIniObject::GetTypeName() const {
  if (FTypeStart > int32_t(FHeader.size())) return WideString();
  const int32_t last = SkipWhileBack(FHeader, FTypeStart, int32_t(FHeader.size()), IsBlank);
  return SafeCopy(FHeader, FTypeStart, last - FTypeStart + 1);
}

void TIniObject::SetTypeName(const WideString& typeName) {
  CheckIniLineText(typeName, "type name");
  if (FTypeStart > int32_t(FHeader.size())) {
    // No type yet: it goes after the header's ":", which is added when the header has none.
    if (!FHasColon) {
      if (!FHeader.empty() && !IsBlank(FHeader.back())) FHeader += u' ';
      FHeader += u':';
      FHasColon = true;
    }
    FTypeStart = int32_t(FHeader.size()) + 1;
  } else {
    // Cuts off the old type with any blanks after it; the name and the colon in front of it stay.
    FHeader.resize(size_t(FTypeStart - 1));
  }
  FHeader += typeName;
}

IIniObject* TIniObject::TObjectIntf::GetFirstObject() {
  TIniObject* o = FObject->GetFirstObject();
  return o ? o->Intf() : nullptr;
}

IIniObject* TIniObject::TObjectIntf::GetNextObject() {
  // Blocks are siblings in their parent's item list, so the next one is searched there, starting
  // behind this block.
  auto* list = dynamic_cast<TIniIdentList*>(FObject->Parent());
  LVX_ASSERT(list != nullptr, "Object outside a key list");
  TIniObject* o = list->GetNextObject(FObject);
  return o ? o->Intf() : nullptr;
}

// ---- TIniSection ------------------------------------------------------------------------------

const WideString& TIniSection::LowerName() {
  // Once the section is registered, the map in the document views this text as its key, so the
  // text must not change until the section is unregistered.
  if (!FLowerKnown) {
    LowerRange(FHeader, FNameStart, FNameLength, FLowerName);
    FLowerKnown = true;
  }
  return FLowerName;
}

void TIniSection::CopyTo(TIniCollection* collection) {
  auto* copy = AddNew(collection, new TIniSection(FHeader, FNameStart, FNameLength));
  copy->Assign(this);
}

void TIniSection::Rename(const WideString& newName) {
  CheckSectionName(newName);
  // A change of letter case alone, such as "main" to "Main", leaves the lower-case name and with
  // it the map entry valid, so the section stays where it is.
  const bool changes = LowerCase(newName) != LowerName();
  TIniCollection* doc = changes ? dynamic_cast<TIniStorage*>(FParent) : nullptr;
  // The section leaves under its old name, by which UnregisterSection finds the map entry, and
  // joins again under the new one below. SetParent appends, so it then stands last in the document
  // and is the newest of its name.
  if (doc) SetParent(nullptr);
  TCommonIniSection::Rename(newName);
  if (changes) {
    FLowerKnown = false;
    FLowerName.clear();
  }
  if (doc) SetParent(doc);
}

void TIniSection::RegisterKey(TIniIdent* key) {
  TIniSection* oldest = Oldest();
  // The qualified call runs the inherited version on the oldest section, which puts the key in
  // that section's table.
  oldest->TIniIdentList::RegisterKey(key);
}

TIniIdent* TIniSection::FindOrAddKeyAt(const WideString& name, int32_t indent) {
  TIniSection* oldest = Oldest();
  // A missing key is therefore added to the lines of the oldest section of the name, even when a
  // newer one was asked.
  return oldest->TIniIdentList::FindOrAddKeyAt(name, indent);
}

TIniIdent* TIniSection::FindKey(const WideString& name) {
  TIniSection* oldest = Oldest();
  return oldest->TIniIdentList::FindKey(name);
}

TIniIdent* TIniSection::FindOrAddKey(const WideString& name) { return FindOrAddKeyAt(name, 0); }

TIniObject* TIniSection::GetFirstObject() {
  TIniSection* oldest = Oldest();
  return oldest->TIniIdentList::GetFirstObject();
}

TIniObject* TIniSection::GetNextObject(TCommonIniItem* item) {
  TIniSection* oldest = Oldest();
  return oldest->TIniIdentList::GetNextObject(item);
}

// ---- TIniStorage ------------------------------------------------------------------------------

void TIniStorage::Clear() {
  // The whole document goes at once: its items are freed without being taken out one by one,
  // the tables that list them go with them, and so do the blocks the parser placed them in.
  FNewest.clear();
  // FNewest had to be emptied before this: its keys are views of names that the sections take with
  // them here.
  DropItems();
  if (FArena) {
    FArena->Detach();
    // With the pointer cleared, the next call of Arena makes a new arena for the next load.
    FArena = nullptr;
  }
}

void TIniStorage::CopyTo(TIniCollection*) { LVX_ASSERT_FAIL("Method not applicable"); }

bool TIniStorage::SaveTo(IIniLineSink* sink) {
  try {
    // The inherited walk returns true whenever it gets to its end, so an exception is the one sign
    // of failure and becomes false here.
    TIniCollection::SaveTo(sink);
  } catch (...) {
    return false;
  }
  return true;
}

void TIniStorage::ItemJoined(TCommonIniItem* item) {
  // The inherited hook lists keys that stand directly in the document, such as those ahead of the
  // first section.
  TIniIdentList::ItemJoined(item);
  if (auto* s = item->AsSection()) RegisterSection(s);
}

void TIniStorage::ItemLeaving(TCommonIniItem* item) {
  TIniIdentList::ItemLeaving(item);
  if (auto* s = item->AsSection()) UnregisterSection(s);
}

TIniArena* TIniStorage::Arena() {
  if (!FArena) FArena = new TIniArena();
  return FArena;
}

void TIniStorage::RegisterSection(TIniSection* section) {
  // A section with an empty name gets no entry in the map and no place in a chain, so FindSection
  // does not return it.
  if (section->NameLength() <= 0 || section->FRegistered) return;
  const std::u16string_view lower = section->LowerName();
  section->FRegistered = true;
  TIniSection* namesake = nullptr;
  auto found = FNewest.find(lower);
  if (found != FNewest.end()) {
    // The entry names the newest section of the name and views that section's own name.
    namesake = found->second;
    FNewest.erase(found);
  }
  FNewest.emplace(lower, section);
  if (namesake) {
    // Its keys move to the key table of the oldest section of the name.
    section->UnregisterOwnKeys();
    // The section goes in behind the newest one so far. For "[a]" with x=1 and a later "[a]" with
    // x=2, both keys end up in the first section's table with x=2 in front, so reading x gives 2.
    section->FOlder = namesake;
    section->FOldest = namesake->FOldest;
    section->FNewer = namesake->FNewer;
    if (section->FNewer) section->FNewer->FOlder = section;
    namesake->FNewer = section;
    section->RegisterOwnKeys();
  }
}

void TIniStorage::UnregisterSection(TIniSection* section) {
  if (!section->FRegistered) return;
  section->FRegistered = false;
  auto found = FNewest.find(std::u16string_view(section->FLowerName));
  if (found != FNewest.end() && found->second == section) {
    // The entry views this section's name, so it is dropped and made again with the name of the
    // next older section, which is now the newest.
    FNewest.erase(found);
    if (section->FOlder) FNewest.emplace(std::u16string_view(section->FOlder->FLowerName), section->FOlder);
  }
  TIniSection* older = section->FOlder;
  TIniSection* newer = section->FNewer;
  if (!older && !newer) return;
  // Unlinks the section from its namesakes; when it was their oldest, the next one is now.
  auto unlink = [&] {
    if (older) older->FNewer = newer;
    if (newer) newer->FOlder = older;
    if (!older)
      for (TIniSection* g = newer; g; g = g->FNewer) g->FOldest = newer;
    section->FOlder = section->FNewer = nullptr;
    section->FOldest = section;
  };
  // The namesakes that stay share the key table of their oldest again; the section leaving
  // keeps its keys in its own table.
  TIniSection* oldest = section->Oldest();
  // The keys of the whole chain leave the shared table before the links change and come back from
  // oldest to newest, so that the newest key of a name is found first again. When A leaves the
  // chain A, B, C, B becomes the oldest and takes the keys of B and then those of C into its
  // table.
  for (TIniSection* g = oldest; g; g = g->FNewer) g->UnregisterOwnKeys();
  unlink();
  for (TIniSection* g = older ? oldest : newer; g; g = g->FNewer) g->RegisterOwnKeys();
  section->RegisterOwnKeys();
}

TIniSection* TIniStorage::FindSection(const WideString& name) {
  if (FNewest.empty()) return nullptr;
  // ASCII names are lowered in a buffer of their own here.
  char16_t buffer[64];
  WideString lowered;
  std::u16string_view lower;
  // An ASCII name of up to 64 characters needs no allocation; a longer or non-ASCII one goes
  // through LowerCase. Buffer and string are declared outside the branches because `lower` only
  // views them.
  if (name.size() <= std::size(buffer) && std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 128; })) {
    std::transform(name.begin(), name.end(), buffer, LowerAscii);
    lower = std::u16string_view(buffer, name.size());
  } else {
    lowered = LowerCase(name);
    lower = lowered;
  }
  auto found = FNewest.find(lower);
  // Of several sections with this name the newest is returned; its FindKey still searches the keys
  // of all of them.
  return found != FNewest.end() ? found->second : nullptr;
}

TIniSection* TIniStorage::FindOrAddSection(const WideString& name) {
  if (TIniSection* s = FindSection(name)) return s;
  CheckSectionName(name);
  // An empty line sets the new section off from a section or block right before it. In an empty
  // document, or after a plain line, none is added.
  if (dynamic_cast<TIniCollection*>(FLast)) AddNew(this, new TIniEmptyLine());
  // For the name "Main" the header is "[Main]", with the name at position 2 and length 4.
  return AddNew(this, new TIniSection(u"[" + name + u"]", 2, int32_t(name.size())));
}

WideString TIniStorage::ReadString(const WideString& section, const WideString& key, const WideString& defaultValue) {
  TIniSection* s = FindSection(section);
  return s ? s->ReadString(key, defaultValue) : defaultValue;
}

void TIniStorage::WriteString(const WideString& section, const WideString& key, const WideString& value) {
  // Checked first, so that a refused value adds neither a section nor a key.
  CheckIniLineText(value, "value");
  FindOrAddSection(section)->WriteString(key, value);
}

int32_t TIniStorage::ReadInteger(const WideString& section, const WideString& key, int32_t defaultValue) {
  TIniSection* s = FindSection(section);
  TIniIdent* k = s ? s->FindKey(key) : nullptr;
  return k ? StrToIntDef(k->GetValue(), defaultValue) : defaultValue;
}

double TIniStorage::ReadFloat(const WideString& section, const WideString& key, double defaultValue) {
  TIniSection* s = FindSection(section);
  TIniIdent* k = s ? s->FindKey(key) : nullptr;
  double v = 0;
  // TryStrToFloat returns 0 on success; with any other result v is ignored and the default
  // returned.
  return k && TryStrToFloat(k->GetValue(), v) == 0 ? v : defaultValue;
}

bool TIniStorage::ReadBool(const WideString& section, const WideString& key, bool defaultValue) {
  // A bool is kept as a number: 0 is false and any other integer is true. The default travels as 1
  // or 0 and so comes back unchanged.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniStorage::WriteInteger(const WideString& section, const WideString& key, int32_t value) {
  const std::string digits = std::to_string(value);
  // The digits and the minus sign are ASCII, so widening them one by one is enough.
  WriteString(section, key, WideString(digits.begin(), digits.end()));
}

void TIniStorage::ReadSections(IStrings* list) {
  // Walks the items and not the map, so names come in document order and a name used by two
  // sections is added twice. The list is not cleared first.
  for (TCommonIniItem* i = FFirst; i; i = i->Next())
    if (auto* s = dynamic_cast<TIniSection*>(i)) list->Add(s->GetName());
}
