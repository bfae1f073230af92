// Waiting for one of several kernel objects (events and mutexes of Win32Sync) with a time limit
// on the program's time source.
#pragma once

#include "Platform/Win32/Win32Sync.h"

inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Only waitAll = FALSE is supported (TRUE fails with ERROR_CALL_NOT_IMPLEMENTED). Returns
// WAIT_OBJECT_0 + i for the first signalled object (lowest index first; an auto-reset event is
// reset by the wait that takes it), WAIT_ABANDONED + i for an abandoned mutex, WAIT_TIMEOUT, or
// WAIT_FAILED for a bad count or handle.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);

// Called by the synchronisation objects whenever one may have become signalled.
void NotifyMultipleWaiters();
