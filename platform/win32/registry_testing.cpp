/*
 * Gives tests registry setup under HKEY_LOCAL_MACHINE in a chosen 32- or 64-bit view. Values are
 * written through the wide calls, so registry.cpp's readers see the same UTF-8 names. The
 * deletions treat a key or value that is already missing as success. CScopedRegistry deletes each
 * listed key tree when it is built and again when it is destroyed, so a test starts and ends
 * without them.
 */
#include "platform/registry_testing.h"

#include <windows.h>

#include "platform/win32/wide.h"

// windows.h makes these names macros for its own A/W functions; here they name ours.
#undef RegDeleteKey
#undef RegDeleteValue

namespace qds::plat::testing {

namespace {

// Names and text are UTF-8, written through the wide calls as the readers read them.
std::wstring W(const char* text) {
    std::wstring w;
    if (text != nullptr) win32::Utf8ToWide(text, &w);
    return w;
}

// View32 maps to the 32-bit flag and every other view to the 64-bit one, matching RegOpen's
// choice.
REGSAM ViewFlag(RegView view) {
    return view == RegView::View32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

bool Set(RegView view, const char* subKey, const char* name, DWORD type, const void* data,
         DWORD size) {
    if (subKey == nullptr || name == nullptr) return false;
    HKEY key = nullptr;
    // The call creates the subKey and any missing parents, or opens it if it exists. The key is
    // closed after the single write whatever the write returned.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(subKey).c_str(), 0, nullptr, 0,
                        KEY_WRITE | ViewFlag(view), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc =
        RegSetValueExW(key, W(name).c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

}  // namespace

bool RegSetString(RegView view, const char* subKey, const char* name, const std::string& value) {
    const std::wstring w = W(value.c_str());
    // The size includes the terminator: "ab" is (2 + 1) * 2 = 6 bytes.
    return Set(view, subKey, name, REG_SZ, w.c_str(),
               static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
}

bool RegSetDword(RegView view, const char* subKey, const char* name, uint32_t value) {
    const DWORD v = value;
    return Set(view, subKey, name, REG_DWORD, &v, sizeof v);
}

bool RegDeleteValue(RegView view, const char* subKey, const char* name) {
    if (subKey == nullptr || name == nullptr) return false;
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(subKey).c_str(), 0,
                                  KEY_SET_VALUE | ViewFlag(view), &key);
    // A key that is not there has no value to delete, so this counts as done.
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    const LONG del = RegDeleteValueW(key, W(name).c_str());
    RegCloseKey(key);
    return del == ERROR_SUCCESS || del == ERROR_FILE_NOT_FOUND;
}

bool RegDeleteKey(RegView view, const char* subKey) {
    if (subKey == nullptr) return false;
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(subKey).c_str(), 0,
                            KEY_ALL_ACCESS | ViewFlag(view), &key);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    // With a null subkey, everything under the key is deleted but the key itself stays. That is
    // why the key is deleted by name after its handle is closed, in the same view.
    rc = RegDeleteTreeW(key, nullptr);  // everything below
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return false;
    rc = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(subKey).c_str(), ViewFlag(view), 0);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

CScopedRegistry::CScopedRegistry(std::vector<KeyRef> keysToClear) : m_keys(std::move(keysToClear)) {
    // Leftovers from an earlier run are cleared first; the results are not checked.
    for (const KeyRef& k : m_keys) RegDeleteKey(k.view, k.subKey.c_str());
}

CScopedRegistry::~CScopedRegistry() {
    for (const KeyRef& k : m_keys) RegDeleteKey(k.view, k.subKey.c_str());
}

std::string CScopedRegistry::BackingFile() {
    // Nothing backs these keys with a file here, so the answer is empty.
    return std::string();
}

}  // namespace qds::plat::testing
