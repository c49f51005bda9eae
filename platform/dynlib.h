// Loading shared libraries at run time (LoadLibraryW / dlopen).
#pragma once

#include <string>

namespace qds::plat {

using LibHandle = void*;

// file is passed to the OS unchanged on POSIX. On Windows, UTF-8 text reaches the OS as
// UTF-16 (LoadLibraryW), so a folder named outside the ANSI code page works; text that is not
// valid UTF-8 is passed as 8-bit ANSI text, as LoadLibraryA takes it. Null on failure.
LibHandle LoadLib(const char* file);
// Null when handle or name is null, or the library has no such export.
void* GetSymbol(LibHandle handle, const char* name);
void FreeLib(LibHandle handle);

// An export of a module that is already loaded, found without loading anything or keeping a
// reference: the module named moduleName (Windows: "Name.dll") or, where the OS can tell, the
// one that contains knownExport (Linux: dladdr; otherwise the process's global scope). Used to
// find optional exports of a library we link against. Null when there is no such export.
void* GetLoadedSymbol(const char* moduleName, const void* knownExport, const char* name);

// Keeps the module that contains addr loaded until the process ends, whatever FreeLib or
// dlclose calls follow (Windows: GetModuleHandleEx with the pin flag; POSIX: RTLD_NODELETE).
// For a library whose code other threads may call back into (a receive callback): unloading
// it under them would run them into unmapped code. Calling it again is harmless. False, with
// *reason saying what the OS said, when the module could not be pinned.
bool PinModuleOf(const void* addr, std::string* reason);

// The name under which a stdcall function taking argBytes bytes of arguments is exported:
// "_name@argBytes" by 32-bit Windows DLLs, name unchanged elsewhere.
const char* StdcallExportName(const char* name, int argBytes, char* buffer, int size);

// Platform file name of a library built by this project: "Name.dll" or "libName.so".
const char* SharedLibPrefix();
const char* SharedLibSuffix();

}  // namespace qds::plat
