// The common-dialog options of the file dialogs and their flags, and the filter text.
#pragma once

#include "Platform/User/UserFileDialogs.h"

#include <cstdint>
#include <string>
#include <vector>

// The 21 option bits of the file dialogs.
enum TFileDialogOption : uint32_t {
  ofReadOnly = 0, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp, ofNoValidate, ofAllowMultiSelect,
  ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt, ofShareAware, ofNoReadOnlyReturn,
  ofNoTestFileCreate, ofNoNetworkButton, ofNoLongNames, ofNoDereferenceLinks, ofEnableIncludeNotify,
  ofEnableSizing, ofDontAddToRecent, ofForceShowHidden
};
inline constexpr uint32_t FileDialogOption(TFileDialogOption o) { return uint32_t(1) << o; }

// The flags of the shell's save dialog for a set of option bits (bits without one add nothing).
DWORD FileDialogOptionsToFos(uint32_t options);
// The flags of the older dialog (OFN_).
DWORD FileDialogOptionsToOfn(uint32_t options);

// A "description|pattern|..." filter as pairs; a description without a following "|" gets no
// pattern and ends the list.
std::vector<TFileType> SplitFileFilter(const std::u16string& filter);
