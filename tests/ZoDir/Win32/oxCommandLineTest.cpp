/*
 * Covers the way from a command line to its switches: text is split into tokens, the tokens are
 * filed as values under lower-case switch names, and a value can be read as an integer. Tokens and
 * Values turn the results into UTF-8 vectors, so a failed comparison prints readable text. The
 * other tests look at the globals filled at start-up, at joining tokens back into a line and at
 * lookups from several threads.
 */
#include "ZoDir/Win32/oxCommandLine.h"

#include "Platform/Win32/Win32Kernel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

std::vector<std::string> Tokens(const WideString& text) {
  auto list = MakeOwned<TStringList>();
  SplitCommandLine(text, list->Strings());
  std::vector<std::string> r;
  for (int32_t i = 0; i < list->Count(); ++i) r.push_back(Utf16ToUtf8(list->Get(i)));
  return r;
}

// An unknown switch and a known one without values both give an empty vector. Where the difference
// matters, a test has to ask Exists as well.
std::vector<std::string> Values(TCommandsStorage* store, const WideString& name) {
  std::vector<std::string> r;
  TCommand* c = store->FindCommand(name);
  for (int32_t i = 0; c && i < c->GetCount(); ++i) r.push_back(Utf16ToUtf8(c->GetItem(i)->Text));
  return r;
}

using TTokens = std::vector<std::string>;

}  // namespace

TEST(CommandLine, SplittingTable) {
  struct TCase {
    const char16_t* Text;
    TTokens Expected;
  };
  // Quotes are dropped but do not end a token, so x"y z"w becomes the single token xy zw with its
  // blank kept. Four quotes in a row open and close twice within one run and give one empty token,
  // not two.
  const TCase cases[] = {
      {u"\"C:\\a b\\p.exe\" -Slide 3 -GDI", {"C:\\a b\\p.exe", "-Slide", "3", "-GDI"}},
      {u"x\"y z\"w", {"xy zw"}},
      {u"  a\t\r\nb  ", {"a", "b"}},
      {u"\"\" a \"\"\"\"", {"", "a", ""}},
      {u"a\"b c", {"ab c"}},                  // an open quote runs to the end
      {u"\"a b\"\"c d\" e", {"a bc d", "e"}},  // quotes toggle inside one run
      {u"a \"b\" \"c", {"a", "b", "c"}},
      {u"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.Text), c.Expected) << Utf16ToUtf8(c.Text);
}

TEST(CommandLine, FilingIntoTheSwitchStore) {
  auto tokens = MakeOwned<TStringList>();
  auto store = MakeOwned<TCommandsStorage>(251);
  // A dash with a name opens a switch, and the tokens after it become its values. A lone dash goes
  // back to the unnamed switch, which is why "late" lands beside the program path and "first". The
  // empty token counts among the 14 but is filed as no value.
  ParseCommandLine(u"\"C:\\a b\\p.exe\" first -Slide 3 -GDI /s -log - late \"\" -slide 4 /S -",
                   tokens.get(), store.get());
  EXPECT_EQ(tokens->Count(), 14);
  EXPECT_EQ(Values(store.get(), u""), (TTokens{"C:\\a b\\p.exe", "first", "late"}));
  EXPECT_EQ(Values(store.get(), u"slide"), (TTokens{"3", "4", "/S"}));  // repeated: one entry
  EXPECT_EQ(Values(store.get(), u"gdi"), (TTokens{"/s"}));        // "/s" is a value
  EXPECT_EQ(Values(store.get(), u"log"), TTokens{});
  EXPECT_TRUE(store->Exists(u"log"));
  EXPECT_TRUE(store->Exists(u"gdi"));
  EXPECT_FALSE(store->Exists(u"Slide"));  // queries use the lower-case name
  EXPECT_FALSE(store->Exists(u"s"));
  // The switch holds three values, so index 3 is the first one past the end; it gives null, as a
  // negative index does.
  EXPECT_EQ(store->FindCommand(u"slide")->GetItem(3), nullptr);
  EXPECT_EQ(store->FindCommand(u"slide")->GetItem(-1), nullptr);
}

TEST(CommandLine, ValuesAsIntegers) {
  struct TCase {
    const char16_t* Text;
    int32_t Expected;
  };
  // The expected 1 is mostly the default handed to AsInteger, returned when the text does not
  // convert as a whole, such as "3x" or "42 ". Hex may use all 32 bits, so $FFFFFFFF wraps to -1,
  // while decimal 2147483648 is out of range and $100000000 needs a 33rd bit.
  const TCase cases[] = {{u"3", 3},      {u"3x", 1},       {u"  -42", -42}, {u"$1F", 31},
                         {u"0x1f", 31},  {u"-$10", -16},   {u"", 1},        {u"42 ", 1},
                         {u"2147483647", 2147483647},      {u"2147483648", 1},
                         {u"-2147483648", int32_t(0x80000000u)}, {u"$FFFFFFFF", -1},
                         {u"$100000000", 1}, {u"+7", 7}, {u"0x", 1}};
  for (const auto& c : cases)
    EXPECT_EQ(TCommandItem(c.Text).AsInteger(1), c.Expected) << Utf16ToUtf8(c.Text);
}

TEST(CommandLine, StartUpFilesTheProgramArguments) {
  ASSERT_NE(CommandLineTokens, nullptr);
  ASSERT_NE(CommandLineSwitches, nullptr);
  ASSERT_GE(CommandLineTokens->Count(), 1);
  // The program path as written comes first and is the first value of the unnamed switch.
  EXPECT_EQ(Values(CommandLineSwitches, u"").at(0), Utf16ToUtf8(CommandLineTokens->Get(0)));
  EXPECT_EQ(CommandLineExePath.rfind(u"Z:\\", 0), 0u);
  EXPECT_FALSE(CommandLineText.empty());
  // The text splits back into the same tokens.
  auto again = MakeOwned<TStringList>();
  // Holds only if the stored text quotes tokens that are empty or contain blanks; otherwise the
  // counts would differ.
  SplitCommandLine(CommandLineText, again->Strings());
  ASSERT_EQ(again->Count(), CommandLineTokens->Count());
  for (int32_t i = 0; i < again->Count(); ++i) EXPECT_EQ(again->Get(i), CommandLineTokens->Get(i));
}

TEST(CommandLine, JoinQuotesWhereNeeded) {
  auto tokens = MakeOwned<TStringList>();
  for (const char16_t* t : {u"/usr/bin/p", u"a b", u"", u"-x"}) tokens->Add(t);
  EXPECT_EQ(JoinCommandLine(tokens.get()), u"/usr/bin/p \"a b\" \"\" -x");
}

TEST(CommandLine, QueriesFromManyThreads) {
  auto tokens = MakeOwned<TStringList>();
  auto store = MakeOwned<TCommandsStorage>(251);
  // Filing is finished before the first thread starts, so the threads do nothing but look up.
  ParseCommandLine(u"p -a 1 -b 2 -c 3", tokens.get(), store.get());
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      const char16_t* names[] = {u"a", u"b", u"c"};
      for (int k = 0; k < 2000; ++k) {
        // The threads start at a, b, c and a again, so different names are looked up at the same
        // time.
        const char16_t* name = names[(k + t) % 3];
        TCommand* c = store->FindCommand(name);
        // The key is compared too: an entry found for another thread's name would not be null, yet
        // still wrong.
        if (!c || c->Key() != name || !store->Exists(name)) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}
