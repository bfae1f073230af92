// Lock files that stand in for named mutexes between processes: one file per name in a folder
// that only the current user may enter.
#pragma once

#include <string>

// The folder of the lock files: $XDG_RUNTIME_DIR when it is absolute, ours and mode 0700, else
// "lvx-locks-<uid>" under the temporary root (TMPDIR, TMP, TEMP, else /tmp), made with mode
// 0700 and accepted only as our own real folder of that mode. Empty when neither is usable.
std::string LockFileFolder();
// The file name for a mutex name: letters, digits, '-' and '_' kept, every other byte as %XX;
// a name that would pass NAME_MAX becomes its hash.
std::string LockFileName(const std::string& name);
// Opens (creating, 0600) the lock file of the name without following links; -1 on failure.
int OpenLockFile(const std::string& name, bool create);
