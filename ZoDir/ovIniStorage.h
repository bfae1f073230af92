// The line-preserving INI document. Every line of the text it was read from is an item, kept
// in order and wording; sections and `object` ... `end` blocks are collections of items.
// Lookups of sections and keys are case-insensitive and hashed (a table of section names per
// document, 251 key buckets per list); all sections of one name act as one.
//   TOwned<TIniStorage> doc = MakeOwned<TIniStorage>();
//   doc->WriteString(u"Main", u"Title", u"Show");      // [Main] and Title= added
//   WideString t = doc->ReadString(u"Main", u"title", u"");
//   doc->SaveTo(&sink);                                 // false when the sink raised
// The lines a parser reads are placed in the document's arena and freed with the document at
// once; items made later, or moved between documents, stay valid as any other item.
// Writes refuse text that would split or change the line when read back (EIniTextError): a
// line break in a value, key or name; an empty section or key name, or one with leading or
// trailing blanks; a "]" in a section name; a "=" or a blank in a key name, or one starting
// with ";" or "[".
#pragma once

#include "ZoDir/ovStrings.h"
#include "ZoDir/Win32/oxTypes.h"

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

LVX_COMMON_EXCEPTION(EIniTextError, TCommonException);

// The memory of the lines a parser reads into one document: items and their texts are placed
// one after the other in large blocks, which go together once the document has let go of them
// and the last item placed in them is freed (items moved into another document keep them).
class TIniArena {
public:
  TIniArena() = default;
  TIniArena(const TIniArena&) = delete;
  TIniArena& operator=(const TIniArena&) = delete;
  // Room for size bytes, aligned for pointers.
  void* Allocate(size_t size);
  // A copy of a text that lives as long as the blocks.
  const char16_t* CopyText(const char16_t* text, size_t length);
  // Items placed here count; the blocks go with the last one once the owner has let go.
  void Hold() { ++FLive; }
  void Release() {
    if (--FLive == 0 && FDetached) delete this;
  }
  void Detach() {
    FDetached = true;
    if (FLive == 0) delete this;
  }
private:
  // Blocks go back to a small process-wide store for the next document.
  ~TIniArena();
  static constexpr size_t BlockSize = 64 * 1024;
  std::vector<std::unique_ptr<uint8_t[]>> FBlocks;  // of BlockSize bytes
  std::vector<std::unique_ptr<uint8_t[]>> FLarge;
  uint8_t* FNext = nullptr;
  size_t FLeft = 0;
  int64_t FLive = 0;
  bool FDetached = false;
};

class TIniCollection;
class TIniIdentList;
class TIniIdent;
class TIniObject;
class TIniSection;
class TIniStorage;
class IIniObject;

// Receives the lines of a document being written out; not reference counted.
class IIniLineSink {
public:
  virtual void WriteEmptyLine() = 0;
  virtual void WriteLine(const WideString& text) = 0;
protected:
  ~IIniLineSink() = default;
};

// References to a block; they do not keep it alive.
class IIniSection {
public:
  virtual WideString GetName() = 0;
  virtual WideString ReadString(const WideString& key, const WideString& defaultValue) = 0;
  virtual void WriteString(const WideString& key, const WideString& value) = 0;
  // The first nested object, or null.
  virtual IIniObject* GetFirstObject() = 0;
protected:
  ~IIniSection() = default;
};

class IIniObject : public IIniSection {
public:
  virtual WideString GetTypeName() = 0;
  virtual void SetTypeName(const WideString& typeName) = 0;
  // The next object of the same collection, or null.
  virtual IIniObject* GetNextObject() = 0;
protected:
  ~IIniObject() = default;
};

// ---- items ------------------------------------------------------------------------------------

class TCommonIniItem : public TCommonObject {
  LVX_CLASS(TCommonIniItem)
public:
  // Items are made on the heap or, by the parser, in a document's arena.
  static void* operator new(size_t size);
  static void* operator new(size_t size, TIniArena* arena);
  static void operator delete(void* p);
  static void operator delete(void* p, TIniArena* arena);

  // Takes the item out of its collection first.
  void Dispose() override;
  // Line items hold no items: both are assertion failures there.
  virtual void Add(TCommonIniItem* item);
  virtual void Remove(TCommonIniItem* item);
  virtual bool SaveTo(IIniLineSink* sink) = 0;
  // Out of the present collection, then appended to the new one (null: none).
  virtual void SetParent(TIniCollection* collection);
  // Appends a copy of the item to the collection.
  virtual void CopyTo(TIniCollection* collection) = 0;

  TIniCollection* Parent() const { return FParent; }
  TCommonIniItem* Prev() const { return FPrev; }
  TCommonIniItem* Next() const { return FNext; }
  // The item as a key line, a collection or a section; null when it is none.
  virtual TIniIdent* AsIdent() { return nullptr; }
  virtual TIniCollection* AsCollection() { return nullptr; }
  virtual TIniSection* AsSection() { return nullptr; }

protected:
  friend class TIniCollection;
  TIniCollection* FParent = nullptr;
  TCommonIniItem* FPrev = nullptr;
  TCommonIniItem* FNext = nullptr;
};

// A blank line.
class TIniEmptyLine : public TCommonIniItem {
  LVX_CLASS(TIniEmptyLine)
public:
  bool SaveTo(IIniLineSink* sink) override;
  void CopyTo(TIniCollection* collection) override;
};

// A line kept as its full text.
class TIniTextLine : public TIniEmptyLine {
  LVX_CLASS(TIniTextLine)
public:
  explicit TIniTextLine(WideString text)
      : FOwnText(std::make_unique<WideString>(std::move(text))),
        FText(FOwnText->data()),
        FLength(int32_t(FOwnText->size())) {}
  // A text that lives as long as the item (in the arena the item is placed in).
  TIniTextLine(const char16_t* text, int32_t length) : FText(text), FLength(length) {}
  bool SaveTo(IIniLineSink* sink) override;
  void CopyTo(TIniCollection* collection) override;
  WideString Text() const { return WideString(FText, size_t(FLength)); }
  std::u16string_view TextView() const { return std::u16string_view(FText, size_t(FLength)); }

protected:
  void SetText(WideString text);

  std::unique_ptr<WideString> FOwnText;  // the text when the item holds it itself
  const char16_t* FText;
  int32_t FLength;
};

class TIniComment : public TIniTextLine {
  LVX_CLASS(TIniComment)
public:
  // commentStart: the 1-based position of the ";".
  TIniComment(WideString text, int32_t commentStart) : TIniTextLine(std::move(text)), FCommentStart(commentStart) {}
  TIniComment(const char16_t* text, int32_t length, int32_t commentStart)
      : TIniTextLine(text, length), FCommentStart(commentStart) {}
  void CopyTo(TIniCollection* collection) override;
  int32_t CommentStart() const { return FCommentStart; }

private:
  int32_t FCommentStart;
};

// A key line: name and value are ranges of the text (1-based).
class TIniIdent : public TIniTextLine {
  LVX_CLASS(TIniIdent)
public:
  TIniIdent(WideString text, int32_t nameStart, int32_t nameLength, int32_t valueStart)
      : TIniTextLine(std::move(text)), FNameStart(nameStart), FNameLength(nameLength), FValueStart(valueStart) {}
  TIniIdent(const char16_t* text, int32_t length, int32_t nameStart, int32_t nameLength, int32_t valueStart)
      : TIniTextLine(text, length), FNameStart(nameStart), FNameLength(nameLength), FValueStart(valueStart) {}
  void CopyTo(TIniCollection* collection) override;
  TIniIdent* AsIdent() override { return this; }
  // The name as written.
  virtual WideString GetName();
  // From the value start to the last character that is neither tab nor space.
  WideString GetValue() const;
  // Replaces the text from the value start to the end of the line.
  void SetValue(const WideString& value);

  const WideString& LowerName();
  int32_t NameStart() const { return FNameStart; }
  int32_t NameLength() const { return FNameLength; }
  int32_t ValueStart() const { return FValueStart; }

private:
  friend class TIniIdentList;
  // The bucket of the lower-case name; an ASCII name needs no lower-case copy for it.
  int32_t Bucket();
  // The name, compared in lower case, equals a lower-case text.
  bool NameIs(std::u16string_view lower);

  int32_t FNameStart, FNameLength, FValueStart;
  std::unique_ptr<WideString> FLowerName;  // made for names beyond ASCII, or when asked for
  int32_t FBucket = -1;  // 0..250 once known
  bool FAsciiName = false;
  TIniIdent* FNextInBucket = nullptr;
  TIniIdentList* FTable = nullptr;  // the list whose key table holds it
};

// ---- collections ------------------------------------------------------------------------------

class TIniCollection : public TCommonIniItem {
  LVX_CLASS(TIniCollection)
public:
  void Dispose() override;
  TIniCollection* AsCollection() override { return this; }
  void Add(TCommonIniItem* item) override;
  void Remove(TCommonIniItem* item) override;
  bool SaveTo(IIniLineSink* sink) override;
  // Frees the items from the last to the first.
  virtual void Clear();
  // Clear, then every item of the source copies itself into this collection.
  virtual void Assign(TIniCollection* source);

  TCommonIniItem* GetFirst() const { return FFirst; }
  TCommonIniItem* GetNext(const TCommonIniItem* item) const { return item ? item->Next() : nullptr; }
  TCommonIniItem* GetLast() const { return FLast; }

protected:
  // Links the item before another of this collection (null: at the end).
  void InsertBefore(TCommonIniItem* item, TCommonIniItem* before);
  // After an item joined / before it leaves.
  virtual void ItemJoined(TCommonIniItem*) {}
  virtual void ItemLeaving(TCommonIniItem*) {}
  // Saves the header line of a block (nothing for the document).
  virtual void SaveHeader(IIniLineSink*) {}
  // Frees every item, nested ones first, without taking them out one by one: only for a
  // whole document that goes, where no table outlives the items.
  virtual void DropItems();

  TCommonIniItem* FFirst = nullptr;
  TCommonIniItem* FLast = nullptr;
};

// A collection with a key table.
class TIniIdentList : public TIniCollection {
  LVX_CLASS(TIniIdentList)
public:
  static constexpr int32_t KeyBuckets = 251;

  void Clear() override;
  virtual void RegisterKey(TIniIdent* key);
  virtual TIniIdent* FindOrAddKeyAt(const WideString& name, int32_t indent);
  virtual TIniIdent* FindKey(const WideString& name);
  virtual TIniIdent* FindOrAddKey(const WideString& name);
  virtual TIniObject* GetFirstObject();
  virtual TIniObject* GetNextObject(TCommonIniItem* item);
  // The memory of the key table the list's keys are registered in.
  virtual size_t KeyTableBytes() const { return FBuckets.capacity() * sizeof(TIniIdent*); }

protected:
  void ItemJoined(TCommonIniItem* item) override;
  void ItemLeaving(TCommonIniItem* item) override;
  static void UnregisterKey(TIniIdent* key);
  // Registers (again) the keys among the items, in order.
  void RegisterOwnKeys();
  void UnregisterOwnKeys();
  void DropItems() override;

  std::vector<TIniIdent*> FBuckets;  // grows to the highest bucket used
};

// A collection with a header line.
class TCommonIniSection : public TIniIdentList {
  LVX_CLASS(TCommonIniSection)
public:
  TCommonIniSection(WideString header, int32_t nameStart, int32_t nameLength)
      : FHeader(std::move(header)), FNameStart(nameStart), FNameLength(nameLength) {}
  virtual WideString GetName();
  virtual void Rename(const WideString& newName);

  WideString ReadString(const WideString& key, const WideString& defaultValue);
  void WriteString(const WideString& key, const WideString& value);

  const WideString& Header() const { return FHeader; }
  int32_t NameStart() const { return FNameStart; }
  int32_t NameLength() const { return FNameLength; }

protected:
  void SaveHeader(IIniLineSink* sink) override;

  WideString FHeader;
  int32_t FNameStart, FNameLength;
};

// A nested block: `object` Name: Type ... `end`.
class TIniObject : public TCommonIniSection {
  LVX_CLASS(TIniObject)
public:
  // indent: leading characters below 33; hasColon: the header has the ":" of a name.
  TIniObject(WideString header, int32_t nameStart, int32_t nameLength, int32_t typeStart, int32_t indent,
             bool hasColon);
  void CopyTo(TIniCollection* collection) override;
  void Rename(const WideString& newName) override;
  // Indented by the header's indentation + 2.
  TIniIdent* FindOrAddKey(const WideString& name) override;

  WideString GetTypeName() const;
  void SetTypeName(const WideString& typeName);
  int32_t TypeStart() const { return FTypeStart; }
  int32_t Indent() const { return FIndent; }
  IIniObject* Intf() { return &FIntf; }

protected:
  // A new block of this class with the same header.
  virtual TIniObject* CreateCopy();
  int32_t FTypeStart, FIndent;
  bool FHasColon;

private:
  class TObjectIntf final : public IIniObject {
  public:
    explicit TObjectIntf(TIniObject* o) : FObject(o) {}
    WideString GetName() override { return FObject->GetName(); }
    WideString ReadString(const WideString& key, const WideString& defaultValue) override {
      return FObject->ReadString(key, defaultValue);
    }
    void WriteString(const WideString& key, const WideString& value) override { FObject->WriteString(key, value); }
    IIniObject* GetFirstObject() override;
    WideString GetTypeName() override { return FObject->GetTypeName(); }
    void SetTypeName(const WideString& typeName) override { FObject->SetTypeName(typeName); }
    IIniObject* GetNextObject() override;
  private:
    TIniObject* FObject;
  };
  TObjectIntf FIntf{this};
};

// A section: "[" name "]". Sections of one name share the key table of the oldest of them.
class TIniSection : public TCommonIniSection {
  LVX_CLASS(TIniSection)
public:
  using TCommonIniSection::TCommonIniSection;

  void CopyTo(TIniCollection* collection) override;
  TIniSection* AsSection() override { return this; }
  void Rename(const WideString& newName) override;
  void RegisterKey(TIniIdent* key) override;
  TIniIdent* FindOrAddKeyAt(const WideString& name, int32_t indent) override;
  TIniIdent* FindKey(const WideString& name) override;
  TIniIdent* FindOrAddKey(const WideString& name) override;
  TIniObject* GetFirstObject() override;
  TIniObject* GetNextObject(TCommonIniItem* item) override;
  size_t KeyTableBytes() const override { return FOldest->TIniIdentList::KeyTableBytes(); }

  // The oldest section of this name in the document (this one when there is no older).
  TIniSection* Oldest() const { return FOldest; }
  TIniSection* Newer() const { return FNewer; }
  TIniSection* Older() const { return FOlder; }
  IIniSection* Intf() { return &FIntf; }

private:
  friend class TIniStorage;
  const WideString& LowerName();

  WideString FLowerName;
  bool FLowerKnown = false;
  TIniSection* FNewer = nullptr;
  TIniSection* FOlder = nullptr;
  TIniSection* FOldest = this;  // kept for every namesake, so that lookups need no walk
  bool FRegistered = false;

  class TSectionIntf final : public IIniSection {
  public:
    explicit TSectionIntf(TIniSection* s) : FSection(s) {}
    WideString GetName() override { return FSection->GetName(); }
    WideString ReadString(const WideString& key, const WideString& defaultValue) override {
      return FSection->ReadString(key, defaultValue);
    }
    void WriteString(const WideString& key, const WideString& value) override { FSection->WriteString(key, value); }
    IIniObject* GetFirstObject() override {
      TIniObject* o = FSection->GetFirstObject();
      return o ? o->Intf() : nullptr;
    }
  private:
    TIniSection* FSection;
  };
  TSectionIntf FIntf{this};
};

// The document: the lines before the first section, then the sections.
class TIniStorage : public TIniIdentList {
  LVX_CLASS(TIniStorage)
public:
  TIniStorage() = default;
  void Clear() override;
  // Copying a whole document is an assertion failure.
  void CopyTo(TIniCollection* collection) override;
  // The document's lines in order; false when anything raised on the way.
  bool SaveTo(IIniLineSink* sink) override;
  virtual void RegisterSection(TIniSection* section);

  // Of several sections of the name the newest; null when there is none.
  TIniSection* FindSection(const WideString& name);
  bool SectionExists(const WideString& name) { return FindSection(name) != nullptr; }
  TIniSection* FindOrAddSection(const WideString& name);

  WideString ReadString(const WideString& section, const WideString& key, const WideString& defaultValue);
  void WriteString(const WideString& section, const WideString& key, const WideString& value);
  // A 32-bit integer: leading blanks and a sign allowed; decimal, or hexadecimal after "$",
  // "x", "X", "0x" or "0X". The default when absent, empty or not a number.
  int32_t ReadInteger(const WideString& section, const WideString& key, int32_t defaultValue);
  // "." as the decimal point, an optional exponent; the default when absent or not a number.
  double ReadFloat(const WideString& section, const WideString& key, double defaultValue);
  // ReadInteger with 1 for true and 0 for false as the default; true when not 0.
  bool ReadBool(const WideString& section, const WideString& key, bool defaultValue);
  // The decimal text of the value.
  void WriteInteger(const WideString& section, const WideString& key, int32_t value);
  // The names of the top-level sections in document order, as written.
  void ReadSections(IStrings* list);
  // Where the parser places the lines it reads (made on first use).
  TIniArena* Arena();

protected:
  void ItemJoined(TCommonIniItem* item) override;
  void ItemLeaving(TCommonIniItem* item) override;

private:
  void UnregisterSection(TIniSection* section);

  // The newest section of each lower-case name (the key views that section's name).
  std::unordered_map<std::u16string_view, TIniSection*> FNewest;
  TIniArena* FArena = nullptr;
};

// The checks of text that goes into a line.
void CheckIniLineText(const WideString& text, const char* what);
