/*
 * Loads small INI texts, reads or changes them through sections, keys and nested objects, and
 * compares the whole saved text line by line. Load makes an owned document, L builds the expected
 * lines and SavedLines gives the actual ones, so a change in blanks, comments or order shows up as
 * well as a wrong value. Describe prints the tree instead of the text, which reveals a line
 * attached to the wrong parent. Sections, keys and objects fetched in a test belong to the
 * document and must not be used after it drops them.
 */
#include "ZoDir/ovIniStorage.h"

#include "fixtures/DebugCapture.h"
#include "fixtures/IniText.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// The result of LoadIniText is not checked, so a text with a line that gets dropped still yields a
// document to inspect.
TOwned<TIniFile> Load(const std::string& text) {
  auto ini = MakeOwned<TIniFile>();
  LoadIniText(ini.get(), text);
  return ini;
}

std::vector<WideString> L(std::initializer_list<const char*> lines) {
  std::vector<WideString> v;
  for (const char* l : lines) v.push_back(W(l));
  return v;
}

}  // namespace

TEST(IniStorage, UnchangedDocumentWritesBackEveryAcceptedLine) {
  // The last line, "bad", is neither key, header nor comment, and it is the one missing from the
  // expected list. A key with no name and a section with no name are accepted on loading.
  auto ini = Load("; head\n\n  k0 = v \n[Main]  ; c\n  Key  =  a b  \n=x\n[]\n\tobject A : T\n  k=1\n  ; in\n"
                  "\tend\nbad\n");
  EXPECT_EQ(SavedLines(ini.get()), L({"; head", "", "  k0 = v ", "[Main]  ; c", "  Key  =  a b  ", "=x", "[]",
                                      "\tobject A : T", "  k=1", "  ; in", "\tend"}));
  EXPECT_EQ(ini->ReadString(u"", u"k0", u"-"), u"-");  // no section of an empty name
  // The value comes back without the blanks around it, although the saved line keeps them.
  EXPECT_EQ(ini->FindKey(u"K0")->GetValue(), u"v");     // keys before the first section
}

TEST(IniStorage, WritingKeys) {
  auto ini = Load("[S]\n  key =  old  \nother=1\n\n; trailing\n[E]\n[O]\n  object X: T\n    object Y: U\n    end\n  end\n");
  // Only the value part is replaced: the indent and the blanks around "=" stay, while the blanks
  // after the old value go.
  ini->WriteString(u"s", u"KEY", u"new");
  // A new key goes straight after the section's last key, before the blank line and the comment
  // that trail it.
  ini->WriteString(u"S", u"added", u"2");
  // [E] has no lines at all, so the key lands directly below its header.
  ini->WriteString(u"E", u"first", u"3");
  TIniObject* x = ini->FindSection(u"O")->GetFirstObject();
  // The object has no keys yet. The new one must come before the nested object, or it would read
  // back as part of what follows; its indent is the header's two blanks plus two more.
  x->WriteString(u"inner", u"4");
  EXPECT_EQ(SavedLines(ini.get()), L({"[S]", "  key =  new", "other=1", "added=2", "", "; trailing", "[E]",
                                      "first=3", "[O]", "  object X: T", "    inner=4", "    object Y: U",
                                      "    end", "  end"}));
  EXPECT_EQ(ini->ReadString(u"S", u"Added", u""), u"2");
  // An existing key of the object is found, not added again.
  x->WriteString(u"INNER", u"5");
  EXPECT_EQ(x->ReadString(u"inner", u""), u"5");
  // In this notation K is a key, O a nested object with its name and type, and T another kept
  // line. Each "end" belongs to the object it ends, so Y's sits inside Y's braces.
  EXPECT_EQ(Describe(x), "K:inner=5 O(Y:U){T:    end} T:  end");
}

TEST(IniStorage, AddingSections) {
  auto empty = MakeOwned<TIniStorage>();
  // Writing to a section that does not exist creates it first.
  empty->WriteString(u"A", u"k", u"1");
  EXPECT_EQ(SavedLines(empty.get()), L({"[A]", "k=1"}));
  // The document now ends in a key line, so a blank line is put in to separate the new section.
  empty->WriteString(u"B", u"k", u"2");
  EXPECT_EQ(SavedLines(empty.get()), L({"[A]", "k=1", "", "[B]", "k=2"}));

  auto lines = Load("; c\nk=1\n");
  // Here only lines outside a section come before the new header, and no separating blank line is
  // added.
  lines->FindOrAddSection(u"N");
  EXPECT_EQ(SavedLines(lines.get()), L({"; c", "k=1", "[N]"}));

  auto blank = Load("[A]\nk=1\n\n");
  EXPECT_THROW(blank->FindOrAddSection(u" New "), EIniTextError);  // would read back as "New"
  // The separator is added even though [A] already ends in a blank line, which gives two in a row.
  blank->FindOrAddSection(u"New");
  EXPECT_EQ(SavedLines(blank.get()), L({"[A]", "k=1", "", "", "[New]"}));
  // An existing section is returned whatever the case of the name, and nothing is added.
  EXPECT_EQ(blank->FindOrAddSection(u"a"), blank->FindSection(u"A"));
}

TEST(IniStorage, CaseAndNamesakes) {
  auto ini = Load("[Sec]\nKey=1\nkEY=2\n[S]\nx=1\n[other]\n[s]\ny=2\n");
  EXPECT_EQ(ini->ReadString(u"SEC", u"key", u""), u"2");  // the later line wins
  TOwned<TStringList> names = MakeOwned<TStringList>();
  // Namesakes are listed one by one in document order, so [S] and [s] both appear and the count is
  // 4, not 3.
  ini->ReadSections(names->Strings());
  ASSERT_EQ(names->Count(), 4);
  EXPECT_EQ(names->Get(0), u"Sec");
  EXPECT_EQ(names->Get(3), u"s");
  // Of several namesakes the lookup gives the latest; Older and Newer walk the chain between them.
  TIniSection* second = ini->FindSection(u"S");
  EXPECT_EQ(second->GetName(), u"s");
  EXPECT_EQ(second->Older()->GetName(), u"S");
  EXPECT_EQ(second->Oldest()->Newer(), second);
  // Reading covers the whole chain: x exists only in [S] and y only in [s], yet both are found.
  // The same holds when the read starts from the older section, as below.
  EXPECT_EQ(ini->ReadString(u"S", u"x", u""), u"1");
  EXPECT_EQ(ini->ReadString(u"S", u"y", u""), u"2");
  EXPECT_EQ(second->Older()->ReadString(u"y", u""), u"2");
  // A new key goes to the oldest namesake, although FindSection returns the newest.
  ini->WriteString(u"S", u"z", u"3");
  EXPECT_EQ(SavedLines(ini.get()), L({"[Sec]", "Key=1", "kEY=2", "[S]", "x=1", "z=3", "[other]", "[s]", "y=2"}));
  EXPECT_TRUE(ini->SectionExists(u"OTHER"));
  EXPECT_FALSE(ini->SectionExists(u"none"));

  // Freeing the older namesake leaves the newer one whole, with its own keys found.
  TIniSection* first = second->Older();
  // Freeing a section must also unlink it from the document and from its namesakes, otherwise
  // second would keep a dangling Older.
  FreeObject(first);
  EXPECT_EQ(second->Older(), nullptr);
  EXPECT_EQ(ini->ReadString(u"S", u"y", u""), u"2");
  EXPECT_EQ(ini->ReadString(u"S", u"x", u"-"), u"-");
  // With the older section gone, the remaining one is the only place left for a new key.
  ini->WriteString(u"S", u"w", u"4");
  EXPECT_EQ(Describe(second), "K:y=2 K:w=4");
  // Renaming moves the section to the end of the document under its new name.
  ini->FindSection(u"sec")->Rename(u"Moved");
  EXPECT_FALSE(ini->SectionExists(u"sec"));
  EXPECT_EQ(ini->ReadString(u"moved", u"key", u""), u"2");
  // The section's lines travel with its header, so its last key is now the last line of the text.
  EXPECT_EQ(SavedLines(ini.get()).back(), u"kEY=2");
}

TEST(IniStorage, ObjectsAndTheirInterfaces) {
  auto ini = Load("[S]\nk=1\nobject A: TA\n  a=1\nend\n; c\nobject B: TB\nend\n");
  IIniSection* s = ini->FindSection(u"S")->Intf();
  EXPECT_EQ(s->GetName(), u"S");
  EXPECT_EQ(s->ReadString(u"K", u"-"), u"1");
  IIniObject* a = s->GetFirstObject();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetName(), u"A");
  EXPECT_EQ(a->GetTypeName(), u"TA");
  // The comment line between the two objects is stepped over.
  IIniObject* b = a->GetNextObject();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetName(), u"B");
  EXPECT_EQ(b->GetNextObject(), nullptr);
  EXPECT_EQ(b->GetFirstObject(), nullptr);
  // Only the text after the ":" is replaced, so the blank before the type survives.
  a->SetTypeName(u"TNew");
  b->WriteString(u"v", u"2");
  EXPECT_EQ(SavedLines(ini.get()), L({"[S]", "k=1", "object A: TNew", "  a=1", "end", "; c", "object B: TB", "  v=2",
                                      "end"}));
  // Headers without a type: the type goes after the ":", which is added when missing.
  auto bare = Load("object N:\nend\nobject\nend\n");
  TIniObject* n = bare->GetFirstObject();
  n->SetTypeName(u"T1");
  TIniObject* none = bare->GetNextObject(n);
  // The header is a bare "object", so a blank and the ":" are inserted before the type and the
  // name stays empty.
  none->SetTypeName(u"T2");
  n->Rename(u"Longer");
  EXPECT_EQ(SavedLines(bare.get()), L({"object Longer:T1", "end", "object :T2", "end"}));
  auto again = MakeOwned<TIniFile>();
  // The rewritten headers must parse back to the same names and types.
  LoadIniText(again.get(), "object Longer:T1\nend\nobject :T2\nend\n");
  EXPECT_EQ(Describe(again.get()), "O(Longer:T1){T:end} O(:T2){T:end}");
  EXPECT_EQ(n->GetTypeName(), u"T1");
}

TEST(IniStorage, CopyAndAssign) {
  auto ini = Load("[S]\nk=1\nobject A: T\n  a=1\nend\n[D]\nobject Target: T\nend\n");
  TIniObject* a = ini->FindSection(u"S")->GetFirstObject();
  TIniObject* target = ini->FindSection(u"D")->GetFirstObject();
  a->CopyTo(target);  // before the target's end line
  // The copy brings its own end line along, so one "end" lies inside A and target's own follows
  // it.
  EXPECT_EQ(Describe(target), "O(A:T){K:a=1 T:end} T:end");
  EXPECT_EQ(target->GetFirstObject()->ReadString(u"a", u""), u"1");
  auto other = MakeOwned<TIniStorage>();
  // Copying into another document adds the section with its nested object, and the copy is found
  // by name there.
  ini->FindSection(u"S")->CopyTo(other.get());
  EXPECT_EQ(other->ReadString(u"s", u"k", u""), u"1");
  EXPECT_EQ(Describe(other.get()), "[S]{K:k=1 O(A:T){K:a=1 T:end}}");
  // Assign replaces the content instead of adding to it: the nested A copied above disappears, and
  // only one end line remains.
  target->Assign(a);
  EXPECT_EQ(Describe(target), "K:a=1 T:end");
  EXPECT_EQ(target->ReadString(u"A", u""), u"1");
  // This also frees what a and target point to, so neither is used from here on.
  ini->Clear();
  EXPECT_EQ(ini->GetFirst(), nullptr);
  EXPECT_EQ(ini->FindSection(u"S"), nullptr);
}

TEST(IniStorage, AssertionsAndRefusedText) {
  TDebugCapture debug;
  auto ini = Load("[S]\nk=1\n");
  TIniIdent* k = ini->FindSection(u"S")->FindKey(u"k");
  // The line lives on the stack, so both calls have to refuse before they take it over.
  TIniTextLine line(u"x");
  EXPECT_THROW(k->Add(&line), EAbort);
  EXPECT_THROW(k->Remove(&line), EAbort);
  auto other = MakeOwned<TIniStorage>();
  // A document as a whole cannot be copied into another one; its sections can, as the copy test
  // shows.
  EXPECT_THROW(ini->CopyTo(other.get()), EAbort);
  const auto lines = debug.Lines();
  // Each of the three refused calls leaves exactly one debug line, so the indexes below match the
  // order of the calls.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("'TIniIdent cann`t has subitems'"), std::string::npos);
  EXPECT_NE(lines[2].find("'Method not applicable'"), std::string::npos);
  EXPECT_NE(lines[2].find("ZoDir\\ovIniStorage"), std::string::npos);

  // Text that would split a line or end a header early is refused; the document is unchanged.
  EXPECT_THROW(k->SetValue(u"a\r\nb=c"), EIniTextError);
  // The value must be checked before the key is added, or a refused write would leave an empty
  // "new" behind.
  EXPECT_THROW(ini->WriteString(u"S", u"new", u"x\ny"), EIniTextError);
  EXPECT_THROW(ini->WriteString(u"S", u"a\rb", u"x"), EIniTextError);
  EXPECT_THROW(ini->FindOrAddSection(u"a]b"), EIniTextError);
  EXPECT_THROW(ini->FindOrAddSection(u"a\nb"), EIniTextError);
  EXPECT_THROW(ini->FindSection(u"S")->Rename(u"x]"), EIniTextError);
  EXPECT_EQ(SavedLines(ini.get()), L({"[S]", "k=1"}));
}

TEST(IniStorage, NamesThatWouldNotReadBackAreRefused) {
  auto ini = Load("[S]\nk=1\n");
  // Written out, such keys would read back as something else: "a=b" would split at its first "=",
  // ";a" would be a comment, and outer blanks would be trimmed.
  const WideString badKeys[] = {u"a=b", u"=a", u"a=", u";a", u"[a]", u" a", u"a ", u"a\tb", u"a b", u""};
  for (const WideString& key : badKeys) {
    EXPECT_THROW(ini->WriteString(u"S", key, u"x"), EIniTextError) << U(key);
    EXPECT_THROW(ini->FindSection(u"S")->FindOrAddKey(key), EIniTextError) << U(key);
  }
  // An empty name loads from "[]" but cannot be added or given by a rename.
  const WideString badSections[] = {u"", u" a", u"a ", u"\ta", u"a]"};
  for (const WideString& name : badSections) {
    EXPECT_THROW(ini->FindOrAddSection(name), EIniTextError) << U(name);
    EXPECT_THROW(ini->WriteString(name, u"k", u"x"), EIniTextError) << U(name);
    EXPECT_THROW(ini->FindSection(u"S")->Rename(name), EIniTextError) << U(name);
  }
  EXPECT_EQ(SavedLines(ini.get()), L({"[S]", "k=1"}));

  // Unusual names that do read back are kept.
  const std::pair<WideString, WideString> good[] = {{u"a;b", u"x[y"}, {u"a b", u"end"}, {u"[x", u"object"}};
  // Keys called "end" and "object" must be told from the lines of an object by the "=" that
  // follows them.
  for (const auto& [section, key] : good) ini->WriteString(section, key, u"v");
  auto saved = MakeOwned<TMemoryStream>();
  ASSERT_TRUE(ini->SaveToStream(saved.get()));
  // Saving leaves the position at the end, so loading would otherwise find nothing.
  saved->SetPosition(0);
  auto back = MakeOwned<TIniFile>();
  ASSERT_TRUE(back->LoadFromStream(saved.get()));
  for (const auto& [section, key] : good) EXPECT_EQ(back->ReadString(section, key, u"-"), u"v") << U(section);
}

TEST(IniStorage, SectionsWhoseNamesShareAHashAreFoundInLinearTime) {
  // 150,000 distinct names that all share one value of the name hash modulo 9973 (three
  // caseless ideographs after a short prefix make up the difference). Walking every name of a
  // hash bucket for each new section took minutes; a table of names takes well under a second.
  constexpr int kNames = 150000;
  // These 59 characters give 59 * 59 * 59 = 205,379 prefixes, enough for the 150,000 names.
  // Capitals are left out because names differing only in case would be namesakes.
  const std::string chars = "0123456789abcdefghijklmnopqrstuvwxyz!#$%&()*+-./<=>?@^_{|}~";
  std::string text = "\xEF\xBB\xBF";
  std::vector<WideString> names;
  for (int i = 0; names.size() < size_t(kNames); ++i) {
    // The digits of i in base 59, lowest first, so each i gives a different prefix.
    const std::string prefix = {chars[size_t(i) % chars.size()], chars[size_t(i) / chars.size() % chars.size()],
                                chars[size_t(i) / chars.size() / chars.size() % chars.size()]};
    uint32_t h = 0;
    for (char c : prefix) h = (h << 4) + uint8_t(c);
    // Solves 4096 * h + v = 1234 modulo 9973; the added multiple of 9973 keeps the unsigned
    // subtraction from wrapping. For the prefix "000", h is 13104 and 4096 * h leaves 9271, so v =
    // 1234 - 9271 + 9973 = 1936, which splits into 7, 9 and 0. The 0x4E00 added to each character
    // below contributes the same amount to every name, so the sums stay equal.
    const uint32_t v = (1234 + 9973 * 4096 - (4096 * h) % 9973) % 9973;  // 256 c1 + 16 c2 + c3
    WideString name(prefix.begin(), prefix.end());
    for (uint32_t c : {v / 256, v % 256 / 16, v % 16}) name += char16_t(0x4E00 + c);
    names.push_back(name);
    text += "[" + U(name) + "]\r\n";
  }
  auto ini = MakeOwned<TIniFile>();
  // The time covers both the load, which adds the sections, and one lookup per name.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(LoadIniText(ini.get(), text.substr(3)));
  for (const WideString& n : names) ASSERT_NE(ini->FindSection(n), nullptr) << U(n);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 20.0);  // a generous bound: the quadratic walk takes many times longer
}

TEST(IniStorage, SaveToReportsSinkFailures) {
  auto ini = Load("[S]\nk=1\n\nm=2\n");
  TLineList sink;
  // The sink takes two lines and refuses the next, the blank one. SaveTo must then stop, so "m=2"
  // never arrives.
  sink.FailAt = 2;
  EXPECT_FALSE(ini->SaveTo(&sink));
  EXPECT_EQ(sink.Lines, L({"[S]", "k=1"}));
}
