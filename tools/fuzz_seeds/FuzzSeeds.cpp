// Seeds of the fuzz targets other than the packed show: small valid inputs of each kind the
// targets read, made with the fixtures the tests build theirs with.
#include "Platform/Win32/Win32Text.h"
#include "ZoDir/VectorGraphics/ovTextImage.h"
#include "ZoDir/Win32/winCustomDialog.h"

#include "tests/fixtures/BmpFile.h"
#include "tests/fixtures/Deflate.h"
#include "tests/fixtures/ExifBlock.h"
#include "tests/fixtures/JpegEncode.h"
#include "tests/fixtures/VectorTextStreams.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bmpfile::Bytes;
using bmpfile::MakeBmp;
using bmpfile::Palette;

// The bytes are taken as they are, with no terminating zero.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Utf16(const std::u16string& s, bool mark, bool big = false) {
  Bytes b;
  auto unit = [&](char16_t c) {
    // The casts keep the low byte: 'A' becomes 41 00 in hex, or 00 41 with big set.
    b.push_back(uint8_t(big ? c >> 8 : c));
    b.push_back(uint8_t(big ? c : c >> 8));
  };
  // The mark goes through the same function as the text, so its byte order always matches.
  if (mark) unit(u'\uFEFF');
  for (char16_t c : s) unit(c);
  return b;
}

// Mostly used to put a leading selector byte in front of a payload.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

class TSeedFolder {
public:
  // Each target gets its own folder below root. A failure is only noted in FOk, so callers check
  // Ok() once at the end.
  TSeedFolder(const std::filesystem::path& root, const char* target) : FDir(root / target) {
    std::error_code ec;
    std::filesystem::create_directories(FDir, ec);
    FOk = !ec;
  }
  void Add(const Bytes& bytes) {
    // The number in the name is the order of the Add calls, so inserting a seed in the middle
    // renames the ones after it.
    const std::filesystem::path path = FDir / ("seed" + std::to_string(FCount++));
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
      FOk = false;
      return;
    }
    // Empty input skips fwrite and still counts as written, leaving an empty file.
    const bool written = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed whatever happened before, and FOk, once false,
    // stays false.
    FOk = fclose(f) == 0 && written && FOk;
  }
  bool Ok() const { return FOk; }

private:
  std::filesystem::path FDir;
  int FCount = 0;
  bool FOk = true;
};

// The initialisers give blue first, so Red is {0, 0, 255}.
const TFColor Red{0, 0, 255}, Green{0, 255, 0}, Blue{255, 0, 0}, Black{0, 0, 0}, White{255, 255, 255};

// BMP files of each depth and layout, and run-length files of both kinds.
std::vector<Bytes> BmpFiles() {
  Bytes m565, m555;
  // Bit masks for red, green and blue, in that order: 5, 6 and 5 bits here, 5 bits each in the
  // next line.
  for (uint32_t v : {0xF800u, 0x7E0u, 0x1Fu}) bmpfile::Put32(m565, v);
  for (uint32_t v : {0x7C00u, 0x3E0u, 0x1Fu}) bmpfile::Put32(m555, v);
  Bytes v5 = MakeBmp({1, 1, 16, 3, 0, {}, {0x34, 0x12, 0, 0}, 124});
  Bytes runs8;
  // Each line is a run of 20 pixels, then a literal group of 3 (1, 2, 1) with a zero byte to keep
  // its length even, then the end-of-line code.
  for (int y = 0; y < 3; ++y) runs8.insert(runs8.end(), {20, uint8_t(y), 0, 3, 1, 2, 1, 0, 0, 0});
  // Skips 3 pixels right and 1 line on, writes 5 pixels of index 2 and ends the bitmap. After
  // three finished lines this lands in the last of the 5.
  runs8.insert(runs8.end(), {0, 2, 3, 1, 5, 2, 0, 1});
  // BitmapSeeds picks entries 0, 2, 7 and 9 by index, so new files belong at the end.
  return {
      MakeBmp({3, 2, 1, 0, 2, Palette({Black, White}), {0xA0, 0, 0, 0, 0x40, 0, 0, 0}}),
      MakeBmp({3, -1, 4, 0, 3, Palette({Red, Green, Blue}), {0x12, 0x00, 0, 0}}),
      MakeBmp({2, 1, 8, 0, 2, Palette({Red, Green}), {1, 7, 0, 0}}),
      MakeBmp({1, 1, 16, 3, 0, m565, {0x34, 0x12, 0, 0}}),
      MakeBmp({1, 1, 16, 3, 0, m555, {0, 0, 0, 0}}),
      MakeBmp({1, 1, 16, 0, 0, {}, {0, 0, 0, 0}}),
      v5,
      MakeBmp({1, -2, 24, 0, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}}),
      MakeBmp({2, 2, 32, 0, 0, {}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 2, 3, 4, 5, 6, 7, 8}}),
      MakeBmp({4, 2, 8, 1, 3, Palette({Black, Red, Green}), {3, 1, 0, 0, 0, 3, 2, 2, 1, 0, 0, 1}}),
      MakeBmp({4, -2, 4, 2, 3, Palette({Black, Red, Green}), {3, 0x12, 0, 0, 0, 2, 1, 0, 0, 3, 0x21, 0x20, 0, 1}}),
      MakeBmp({24, 5, 8, 1, 3, Palette({Black, Red, Green}), runs8}),
  };
}

Bytes GfxContainer(const Bytes& payload) {
  // The header fields stay the same whatever the payload is.
  return bmpfile::MakeGfx({{"File", "p.png"}, {"Width", "2"}, {"Height", "1"}, {"OriginalSize", "99"}}, payload);
}

std::vector<Bytes> JpegFiles() {
  const Bytes base = EncodeJpeg(16, 8), progressive = EncodeJpeg(24, 16, false, true), grey = EncodeJpeg(8, 8, true);
  // BitmapSeeds uses entry 0, the plain file, and entry 3, the one with an Exif block, by index.
  return {base, progressive, grey, exifblock::WithExif(base, exifblock::Tiff(false)),
          exifblock::WithExif(grey, exifblock::Tiff(true)), EncodeJpeg(17, 9, false, false, 40)};
}

bool BitmapSeeds(const std::filesystem::path& root) {
  const std::vector<Bytes> bmps = BmpFiles(), jpegs = JpegFiles();
  TSeedFolder bmp(root, "bmp_loader");
  for (const Bytes& b : bmps) bmp.Add(b);

  TSeedFolder gfx(root, "gfx_container");
  gfx.Add(GfxContainer(RawDeflate(MakeBmp({2, 1, 24, 0, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0}}))));
  gfx.Add(GfxContainer(RawDeflate(bmps[9])));
  gfx.Add(GfxContainer(RawDeflate(bmps[0], 0)));
  gfx.Add(bmpfile::MakeGfx({}, RawDeflate(bmps[2])));

  TSeedFolder jpeg(root, "jpeg_loader");
  for (const Bytes& j : jpegs) jpeg.Add(j);

  // The first byte picks the name (see the target): 0 "a.jpg", 4 "e.bmp", 6 "g.ovgfx", 9 no
  // extension, 10 an unknown one.
  TSeedFolder images(root, "image_loaders");
  for (uint8_t name : {0, 9, 10}) images.Add(Cat({{name}, jpegs[0]}));
  // The same BMP bytes go under a .bmp name, an .ovgfx name and one without extension, so name and
  // content agree in one seed and not in the others.
  for (uint8_t name : {4, 6, 9}) images.Add(Cat({{name}, bmps[2]}));
  for (uint8_t name : {6, 7, 4}) images.Add(Cat({{name}, GfxContainer(RawDeflate(bmps[7]))}));
  images.Add(Cat({{3}, jpegs[3]}));

  // Width byte, height byte, flags (1: four bits, 2: top-down), then the run-length data.
  TSeedFolder rle(root, "fastdib_rle");
  // Size 5 x 2 with 8-bit codes: a run of 3, end of line, the literals 7, 8, 9 with a padding
  // byte, a move by 4 and 1, then the end.
  rle.Add({5, 2, 0, 3, 5, 0, 0, 0, 3, 7, 8, 9, 0, 0, 2, 4, 1, 0, 1});
  // Four-bit codes: a run of 5 pixels alternates 1 and 2, and the 3 literals A, B, C take two
  // bytes, the last half unused.
  rle.Add({4, 1, 1, 5, 0x12, 0, 0, 0, 3, 0xAB, 0xC0, 0, 1});
  rle.Add({7, 3, 3, 2, 0x34, 0, 2, 2, 1, 0, 4, 0x12, 0x34, 0, 0, 0, 1});
  return bmp.Ok() && gfx.Ok() && jpeg.Ok() && images.Ok() && rle.Ok();
}

// Holds a value of each kind, nested objects, a line without a key and a second section that
// differs from the first only in case and repeats Count. The umlaut and sharp s give different
// bytes in each encoding used below.
const char16_t* const IniDocument =
    u"; a show's settings\r\n"
    u"[Main]\r\n"
    u"Title=Ein Sommer am See\r\n"
    u"Count=$1F\r\nOffset=-3\r\nHex=0x10\r\nScale=1.5e2\r\nVisible=1\r\nAlign=Center\r\n"
    u"Pos=1, 2,3\r\nFloats=0.5,-1.25, 3\r\nColor=255,128,0,200\r\nRGB=10,20,300\r\n"
    u"Rect=0,0,640,480,1,2\r\nPoint=4.5,6\r\n"
    u"\r\n"
    u"[Slide 1]\r\n"
    u"object Text1: TextElement\r\n"
    u"  Text=Grüße\r\n"
    u"  Color=0,0,0,255\r\n"
    u"  object Inner: Effect\r\n"
    u"    Duration=2.5\r\n"
    u"  end\r\n"
    u"end\r\n"
    u"free text line\r\n"
    u"[main]\r\nCount=2\r\n";

bool TextSeeds(const std::filesystem::path& root) {
  TSeedFolder ini(root, "ini_parser");
  const std::u16string doc = IniDocument;
  const std::string utf8 = WideToAnsi(doc, CP_UTF8);
  // One document in four encodings: UTF-8 with its mark, UTF-16 in both byte orders with theirs,
  // and code page 1252 with no mark at all.
  ini.Add(Cat({{0xEF, 0xBB, 0xBF}, Text(utf8)}));
  ini.Add(Utf16(doc, true));
  ini.Add(Utf16(doc, true, true));
  ini.Add(Text(WideToAnsi(doc, 1252)));
  ini.Add(Text("[a]\nk=v\n[b]\nobject O: T\nx=1\nend\n"));

  // The first byte picks the page: 0 1252, 1 932, 2 936, 3 949, 4 950.
  TSeedFolder pages(root, "code_pages");
  const std::u16string latin = u"Café à la crème, 5 € — “quoted”", cjk = u"日本語のテキスト 中文文本 한국어 abc";
  pages.Add(Cat({{0}, Text(WideToAnsi(latin, 1252))}));
  uint8_t which = 1;
  // which counts up along with the list, so the order of the pages here has to match the numbers
  // above.
  for (UINT cp : {932u, 936u, 949u, 950u}) pages.Add(Cat({{which++}, Text(WideToAnsi(cjk, cp))}));
  // The emoji lies outside the basic plane, so it is a surrogate pair in the source string and
  // four bytes in UTF-8.
  pages.Add(Cat({{5}, Text(WideToAnsi(cjk + u" 😀 " + latin, CP_UTF8))}));

  // The first byte is even for streams (a glyph cache and a text using it, halves of the rest),
  // odd for a text image name as UTF-16.
  TSeedFolder streams(root, "text_streams");
  Bytes cache = vectortext::ArialCache().b, text = vectortext::TwoLineText().b;
  // The target cuts the rest into halves, so the shorter stream is padded with zeros to the length
  // of the longer one. Otherwise the cut would fall inside one of them.
  const size_t half = std::max(cache.size(), text.size());
  cache.resize(half, 0);
  text.resize(half, 0);
  streams.Add(Cat({{0}, cache, text}));
  TTextLines lines = {u"Hello, World", u"Zweite Zeile"};
  TTextParams params = DefaultTextParams();
  params.style = 3;
  params.alignment = 2;
  const WideString name = TextImageName(lines, params);
  streams.Add(Cat({{1}, Utf16(name, false)}));
  streams.Add(Cat({{1}, Utf16(TextToVectorTextName(name), false)}));
  // Comes after the names above were built, so only the last seed can show its effect.
  MarkUpperCase(lines);
  streams.Add(Cat({{1}, Utf16(TextImageName(lines, DefaultTextParams()), false)}));

  TSeedFolder names(root, "show_names");
  // Pixel formats, a GUID, font names and percent variables share this folder. Among them are a
  // trailing space, an empty last part and an odd number of percent signs.
  for (const char* s : {"R8G8B8", "A8R8G8B8", "B5G6R5", "x1r5g5b5 ", "Y8", "{0123ABCD-4567-89ef-0A1B-2C3D4E5F6071}",
                        "Arial:Bold Italic:/usr/share/fonts/a.ttf", "Times New Roman:", "%HOME%/shows/%NOPE%x%",
                        "%%literal%%"})
    names.Add(Text(s));
  // An outline buffer: one polygon with a line and a quadratic record (16.16 coordinates).
  Bytes outline;
  auto p32 = [&](uint32_t v) { bmpfile::Put32(outline, v); };
  auto p16 = [&](uint32_t v) { bmpfile::Put16(outline, v); };
  // The first value is the polygon's length in bytes: a header of 16, a line record of 4 + 8 and a
  // curve record of 4 + 16, together 48. It must change with the records below.
  p32(16 + 4 + 8 + 4 + 16), p32(24), p32(0), p32(0);
  // Each record starts with its type and its number of points. The line goes from the start (0, 0)
  // to (10, 0); the curve then bends by way of (10, 10) to (0, 10).
  p16(1), p16(1), p32(10 << 16), p32(0);
  p16(2), p16(2), p32(10 << 16), p32(10 << 16), p32(0), p32(10 << 16);
  names.Add(outline);

  TSeedFolder commands(root, "command_line");
  for (const char* s : {"-play \"Mein Urlaub.lvx\" -volume 50 -pos 10,20", "show.lvx -x -y=3 -list 1,2,3",
                        "\"C:\\Program Files\\a.lvx\" -fullscreen -monitor 2 -- -b"})
    commands.Add(Text(s));

  TSeedFolder runs(root, "run_command");
  // Commas separate the commands; the doubled one leaves an empty entry between two others.
  for (const char* s : {"notepad.exe readme.txt, calc", "\"/usr/bin/true\" \"a b.txt\", http://example.org/?q=1",
                        "cmd /c dir, echo x > y.txt", "true --version,,mailto:a@b.org", "\"Z:\\usr\\bin\\env\" sh"})
    runs.Add(Text(s));

  TSeedFolder numbers(root, "oxSysUtils");
  // Numbers and paths go into the same folder, as UTF-16 without a mark.
  for (const char16_t* s : {u"12345", u"-0x1F", u"$ff", u"  42", u"1.5e3", u"-0.25",
                            u"C:\\a\\b\\..\\c\\d.jpg", u"shows\\x\\..\\y.lvx", u"\\\\server\\share\\f.txt"})
    numbers.Add(Utf16(s, false));

  return ini.Ok() && pages.Ok() && streams.Ok() && names.Ok() && commands.Ok() && runs.Ok() && numbers.Ok();
}

// The templates the in-memory dialogs write: an empty one and a password dialog.
bool DialogSeeds(const std::filesystem::path& root) {
  TSeedFolder templates(root, "dialog_template");
  TOwned<TDialog> dialog = MakeOwned<TDialog>();
  dialog->Text = u"Password";
  dialog->Width = 300;
  dialog->Height = 120;
  // Writes the dialog as it stands at the moment of the call into a fresh stream. The first call
  // comes before any control exists, the second after all four were added.
  auto write = [&] {
    TOwned<TDialogStream> s = MakeOwned<TDialogStream>();
    dialog->WriteTemplate(*s);
    templates.Add(Bytes(s->Data(), s->Data() + s->GetSize()));
  };
  write();
  (new TDialogStatic(dialog.get()))->Text = u"Enter the password:";
  // The controls are created with the dialog as their parent and are not deleted here.
  auto* edit = new TDialogEdit(dialog.get());
  edit->Password = true;
  edit->Id = 5;
  (new TDialogCheckBox(dialog.get()))->Text = u"Remember";
  auto* ok = new TDialogButton(dialog.get());
  ok->Text = u"OK";
  ok->Id = 1;
  ok->Default = true;
  write();
  return templates.Ok();
}

}  // namespace

bool WriteFuzzSeeds(const std::filesystem::path& root) {
  // Each result gets its own variable so that all three groups are written even if an earlier one
  // fails; chaining the calls with && would skip the rest.
  const bool bitmaps = BitmapSeeds(root);
  const bool texts = TextSeeds(root);
  const bool dialogs = DialogSeeds(root);
  return bitmaps && texts && dialogs;
}
