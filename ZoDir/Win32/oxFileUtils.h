// Path routines over program paths ("\" is the only separator; drive letters and UNC names
// are recognised), folder creation and deletion through the file gate, and the program's own
// path and folder.
//   ExtractFileDir(u"C:\\a\\b.txt", false)          -> C:\a
//   CombinePath(u"C:\\a\\", u"\\b")                 -> C:\a\b
//   ExtractRelativePath(u"C:\\A\\B", u"c:\\a\\c\\d.txt") -> ..\c\d.txt
//   ExpandRelativePath(u"C:\\a\\b\\", u"..\\x")     -> C:\a\x
//   ForceDirectories(ProgramFolder + u"cache\\x");
#pragma once

#include "ZoDir/Win32/oxTypes.h"

// The program's file (set at start-up) and its folder with a trailing "\".
extern WideString ProgramPath;
extern WideString ProgramFolder;

WideString IncludeTrailingBackslash(const WideString& path);
WideString ExcludeTrailingBackslash(const WideString& path);
// "C:" for a drive path, "\\server\share" for a UNC path, else empty.
WideString ExtractFileDrive(const WideString& path);
// The folder part (a trailing "\" of the path does not count); with or without its "\".
WideString ExtractFileDir(const WideString& path, bool withBackslash);
WideString ExtractFileName(const WideString& path);
// From the last "." of the last component, or empty ("name." has none).
WideString ExtractFileExt(const WideString& path);
// An empty extension removes the old one with its dot.
WideString ChangeFileExt(const WideString& path, const WideString& extension);

bool DirectoryExists(const WideString& path);
bool FileExists(const WideString& path);
// Creates the folder and its missing parents.
bool ForceDirectories(const WideString& path);
// Deletes the folder with everything in it. Symbolic links inside (and a link given as the
// folder) are removed as links: nothing outside the folder is touched.
bool DeleteFolder(const WideString& path);

// The path relative to the base folder (unchanged when the drives differ or the base has
// none). Case is ignored in the comparison.
WideString ExtractRelativePath(const WideString& baseFolder, const WideString& path);
// Exactly one "\" between folder and name; the name alone when the folder is empty.
WideString CombinePath(const WideString& folder, const WideString& name);
// The absolute path of a relative one; "..\" steps never climb above the base's root.
WideString ExpandRelativePath(const WideString& baseFolder, const WideString& path);
WideString ExpandProgramRelativePath(const WideString& path);
