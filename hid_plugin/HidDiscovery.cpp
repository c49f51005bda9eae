/*
 * Finds HID-POS scanners among the interface paths a lister reports, and picks one to open. Each
 * discovery clears and refills a single table of fixed-size path entries shared by the whole
 * plug-in. ListHidPosScanners, ChooseDevicePath and FindSameDevice each take the table lock, run
 * EnumHidPosDevices, and read the table before letting go, so no result mixes two discoveries.
 * GetParamText and GetParamValue pull "serial", "path" and "id" out of the parameter text.
 * ChooseScanner applies them to a vector copy of the table, and SelectingParam builds the entry
 * that picks the same scanner again later.
 */
#include "hid_plugin/HidDiscovery.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <utility>

#include "platform/sync.h"

namespace qds::hid {

namespace {

// One table per loaded plug-in, shared by every open. Every discovery rewrites it, so it and
// the choice of a path from it are guarded by g_csDevicePaths: overlapping opens must not tear
// a path another open is copying.
wchar_t g_DevicePaths[kMaxDevicePaths][kDevicePathChars];

// Never destroyed: a discovery can still come during exit (a channel reopening its device
// after the exit handlers ran), and it must find the lock alive. The table itself is plain
// data and outlives everything.
plat::CCriticalSection& DevicePathsLock() {
    static plat::CCriticalSection* const s_cs = new plat::CCriticalSection;
    return *s_cs;
}

// Folds only A to Z; other characters, non-ASCII letters among them, compare as they are: 'A' + 32
// gives 'a'.
wchar_t AsciiLower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
}

// True when the lower-cased text at `s` begins with `prefix` (itself lower case).
bool StartsWithLower(const wchar_t* s, const wchar_t* prefix) {
    // The prefix must already be lower case; text shorter than the prefix fails at its terminator
    // instead of being read past it.
    for (; *prefix != L'\0'; ++s, ++prefix) {
        if (*s == L'\0' || AsciiLower(*s) != *prefix) return false;
    }
    return true;
}

// Carries the number of entries filled so far through the lister's opaque context pointer into
// CollectPath.
struct EnumState {
    int count;
};

// Called for each listed path: a non-matching or overlong path is skipped and listing goes on. A
// kept path is copied whole, with its terminator, into the next free entry; the false return once
// the table holds kMaxDevicePaths entries marks it full.
bool CollectPath(const wchar_t* path, void* context) {
    auto* state = static_cast<EnumState*>(context);
    if (path == nullptr || !IsHidPosPath(path)) return true;
    const size_t length = std::wcslen(path);
    if (length >= kDevicePathChars) return true;  // would not fit an entry: skipped, never cut
    std::wmemcpy(g_DevicePaths[state->count], path, length + 1);
    ++state->count;
    return state->count < kMaxDevicePaths;
}

}  // namespace

// A key counts only at the start of the text or right after ';', and only when '=' follows it; the
// value runs to the next ';' or the end. Example with key "id" in "xid=1;id=2": the first hit
// follows 'x', so the search resumes after it and the second hit gives "2".
bool GetParamText(const wchar_t* text, const wchar_t* key, std::wstring* value) {
    if (text == nullptr || key == nullptr || value == nullptr) return false;
    const size_t keyLength = std::wcslen(key);
    if (keyLength == 0) return false;
    const wchar_t* start = text;
    for (;;) {
        const wchar_t* p = std::wcsstr(start, key);
        if (p == nullptr) return false;
        const wchar_t* after = p + keyLength;
        if ((p == text || p[-1] == L';') && *after == L'=') {
            const wchar_t* entry = after + 1;
            const wchar_t* end = std::wcschr(entry, L';');
            value->assign(entry, end != nullptr ? end : entry + std::wcslen(entry));
            return true;
        }
        // Nothing follows the key, so no later occurrence can exist.
        if (*after == L'\0') return false;
        start = after;
    }
}

// Works on a private copy of the text, freed on every way out. A value must be shorter than
// kParamValueChars: "id=12" gives "12" and 1, while a value of 20 characters gives 0 and leaves
// `value` unwritten.
int GetParamValue(const wchar_t* text, const wchar_t* key, wchar_t* value) {
    if (text == nullptr || key == nullptr || value == nullptr) return 0;
    const size_t keyLength = std::wcslen(key);
    if (keyLength == 0) return 0;
    const size_t textLength = std::wcslen(text);
    wchar_t* copy = new (std::nothrow) wchar_t[textLength + 1];
    if (copy == nullptr) return 0;
    std::wmemcpy(copy, text, textLength + 1);

    int found = 0;
    const wchar_t* start = copy;
    const wchar_t* entry = nullptr;
    while (entry == nullptr) {
        const wchar_t* p = std::wcsstr(start, key);
        if (p == nullptr) break;
        const wchar_t* after = p + keyLength;
        if (p == start || p[-1] == L';') {
            if (*after == L'=') {
                entry = after + 1;
            } else if (*after == L'\0') {
                break;
            } else {
                start = after;
            }
        } else {
            start = after;
        }
    }
    if (entry != nullptr) {
        const wchar_t* end = std::wcschr(entry, L';');
        const size_t length =
            end != nullptr ? static_cast<size_t>(end - entry) : std::wcslen(entry);
        if (length < kParamValueChars) {
            std::wmemcpy(value, entry, length);
            value[length] = L'\0';
            found = 1;
        }
    }
    delete[] copy;
    return found;
}

// The prefix \\?\hid is 7 characters, so `rest` starts at the following '#'. The vendor prefix is
// 14 characters, so `product` starts at the product id, whose third and fourth characters must be
// '1' and '0'. The two terminator checks keep the reads inside a short string.
bool IsHidPosPath(const wchar_t* path) {
    if (path == nullptr || !StartsWithLower(path, L"\\\\?\\hid")) return false;
    const wchar_t* rest = path + 7;
    if (StartsWithLower(rest, L"#vid_03f0&pid_5539")) return true;
    if (!StartsWithLower(rest, L"#vid_6a2f&pid_")) return false;
    const wchar_t* product = rest + 14;
    return product[0] != L'\0' && product[1] != L'\0' && product[2] == L'1' && product[3] == L'0';
}

// The "id" value is parsed as decimal by wcstol, so a value without leading digits reads as 0.
// Example with count 3: no id gives 2, "id=1" gives 1, and "id=3" or "id=-1" gives -1.
int ChooseDeviceIndex(const wchar_t* params, int count) {
    if (count <= 0) return -1;
    wchar_t value[kParamValueChars];
    if (GetParamValue(params, L"id", value) == 0) return count - 1;
    const long index = std::wcstol(value, nullptr, 10);
    if (index < 0 || index >= count) return -1;
    return static_cast<int>(index);
}

int EnumHidPosDevices(HidPathLister lister) {
    // Zeroing first leaves every entry past the new count empty, so no path from an earlier
    // discovery survives; ChooseDevicePath treats an empty entry as nothing found.
    std::memset(g_DevicePaths, 0, sizeof g_DevicePaths);
    EnumState state{0};
    // A null lister lists nothing, so the count stays 0.
    if (lister != nullptr) lister(CollectPath, &state);
    return state.count;
}

namespace {

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// "path=" matches the whole path, or (for a value without '#') the path's last part.
bool PathMatches(const std::wstring& listed, const std::wstring& wanted) {
    // Whole-path equality ignores ASCII case. Otherwise, for a wanted value without '#', only what
    // follows its last folder separator is compared with what follows the listed path's last '#':
    // wanted "/dev/hidraw3" gives "hidraw3", which matches a listed path ending "#hidraw3".
    if (EqualNoCase(listed, wanted)) return true;
    if (wanted.empty() || wanted.find(L'#') != std::wstring::npos) return false;
    const size_t hash = listed.rfind(L'#');
    if (hash == std::wstring::npos) return false;
    const size_t slash = wanted.find_last_of(L"/\\");
    const std::wstring node = slash == std::wstring::npos ? wanted : wanted.substr(slash + 1);
    return !node.empty() && EqualNoCase(listed.substr(hash + 1), node);
}

// Builds the tail of failure messages, singular for exactly one: "1 HID-POS scanner listed", "3
// HID-POS scanners listed".
std::wstring Count(size_t n) {
    return std::to_wstring(n) + (n == 1 ? L" HID-POS scanner listed" : L" HID-POS scanners listed");
}

// The table's entries, with serial numbers where asked for (serialOf may be null).
std::vector<HidPosScanner> TableEntries(int count, HidSerialOf serialOf) {
    // Reads the shared table, so callers hold its lock and pass the count from the discovery just
    // run; serialOf runs once per entry while that lock is held.
    std::vector<HidPosScanner> listed;
    listed.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        HidPosScanner s;
        s.path = g_DevicePaths[i];
        if (serialOf != nullptr) s.serial = serialOf(g_DevicePaths[i]);
        listed.push_back(std::move(s));
    }
    return listed;
}

}  // namespace

// Serial numbers compare exactly, paths through PathMatches. Both filters apply together and the
// first scanner that passes wins, so among duplicates the lower index is taken.
int ChooseScanner(const wchar_t* params, const std::vector<HidPosScanner>& listed,
                  std::wstring* failure) {
    auto fail = [failure](const std::wstring& why) {
        if (failure != nullptr) *failure = why;
        return -1;
    };
    if (listed.empty()) return fail(L"no HID-POS scanner listed");
    std::wstring serial, path;
    const bool bySerial = GetParamText(params, L"serial", &serial);
    const bool byPath = GetParamText(params, L"path", &path);
    if (bySerial || byPath) {
        for (size_t i = 0; i < listed.size(); ++i) {
            if (bySerial && listed[i].serial != serial) continue;
            if (byPath && !PathMatches(listed[i].path, path)) continue;
            return static_cast<int>(i);
        }
        // The message names what was asked, e.g. "serial=S;path=P: no such scanner among the 3
        // HID-POS scanners listed".
        std::wstring what;
        if (bySerial) what = L"serial=" + serial;
        if (byPath) what += (what.empty() ? L"" : L";") + (L"path=" + path);
        return fail(what + L": no such scanner among the " + Count(listed.size()));
    }
    // With a non-empty list, -1 can only mean an id outside 0 to size-1, so the id is read again
    // for the message. With 2 listed and "id=5": "id=5: out of range, 2 HID-POS scanners listed
    // (id=0 to id=1)".
    const int index = ChooseDeviceIndex(params, static_cast<int>(listed.size()));
    if (index < 0) {
        wchar_t value[kParamValueChars] = {};
        GetParamValue(params, L"id", value);
        return fail(L"id=" + std::wstring(value) + L": out of range, " + Count(listed.size()) +
                    L" (id=0 to id=" + std::to_wstring(listed.size() - 1) + L")");
    }
    return index;
}

// A serial containing ';' could not be written back as one entry of the parameter text, so it
// falls back to the path, as an empty or shared serial does.
std::wstring SelectingParam(const std::vector<HidPosScanner>& listed, size_t index) {
    if (index >= listed.size()) return std::wstring();
    const std::wstring& serial = listed[index].serial;
    bool unique = !serial.empty() && serial.find(L';') == std::wstring::npos;
    for (size_t i = 0; unique && i < listed.size(); ++i)
        if (i != index && listed[i].serial == serial) unique = false;
    return unique ? L"serial=" + serial : L"path=" + listed[index].path;
}

std::vector<HidPosScanner> ListHidPosScanners(HidPathLister lister, HidSerialOf serialOf) {
    // The lock spans both discovery and the copy into the vector, so the result reflects one
    // discovery.
    plat::CLock lock(DevicePathsLock());
    return TableEntries(EnumHidPosDevices(lister), serialOf);
}

bool ChooseDevicePath(const wchar_t* params, wchar_t* path, HidPathLister lister,
                      HidSerialOf serialOf, std::wstring* failure) {
    if (path == nullptr) return false;
    plat::CLock lock(DevicePathsLock());
    const int count = EnumHidPosDevices(lister);
    // Serial numbers are looked up only when the choice is by them.
    std::wstring unused;
    const bool needSerials = GetParamText(params, L"serial", &unused);
    const std::vector<HidPosScanner> listed = TableEntries(count, needSerials ? serialOf : nullptr);
    const int index = ChooseScanner(params, listed, failure);
    // The copy takes the entry's full kDevicePathChars width, so `path` must have that room.
    if (index < 0 || g_DevicePaths[index][0] == L'\0') return false;
    std::wmemcpy(path, g_DevicePaths[index], kDevicePathChars);
    return true;
}

bool FindSameDevice(const wchar_t* path, const wchar_t* serial, wchar_t* found,
                    HidPathLister lister, HidSerialOf serialOf) {
    // With a non-empty serial and a serialOf, a listed path matches when it equals `path` or
    // shares its part up to the last '#', and its serial equals `serial`; otherwise only an exact
    // path counts.
    if (path == nullptr || path[0] == L'\0' || found == nullptr) return false;
    const bool bySerial = serial != nullptr && serial[0] != L'\0' && serialOf != nullptr;
    // The part before the node: \\?\hid#vid_VVVV&pid_PPPP#, the same model.
    const wchar_t* hash = std::wcsrchr(path, L'#');
    // Length of that prefix, the '#' included; 0 when `path` has no '#', which leaves only the
    // exact path to match.
    const size_t model = hash == nullptr ? 0 : static_cast<size_t>(hash - path) + 1;
    plat::CLock lock(DevicePathsLock());
    const int count = EnumHidPosDevices(lister);
    int match = -1;
    // An exact path match ends the search at once; until then the first same-model match with the
    // serial is kept. Example: opened at "...#node1", now listed only at "...#node2" with the same
    // serial, so node2's entry is returned.
    for (int i = 0; i < count; ++i) {
        const wchar_t* listed = g_DevicePaths[i];
        const bool samePath = std::wcscmp(listed, path) == 0;
        if (!bySerial) {
            if (samePath) match = i;
        } else if ((samePath || (model > 0 && std::wcsncmp(listed, path, model) == 0)) &&
                   serialOf(listed) == serial) {
            if (samePath || match < 0) match = i;
        }
        if (match >= 0 && std::wcscmp(g_DevicePaths[match], path) == 0) break;
    }
    if (match < 0) return false;
    std::wmemcpy(found, g_DevicePaths[match], kDevicePathChars);
    return true;
}

// Bounds-checked read of one entry, taken without the lock.
const wchar_t* DevicePathEntry(int index) {
    return (index >= 0 && index < kMaxDevicePaths) ? g_DevicePaths[index] : nullptr;
}

}  // namespace qds::hid
