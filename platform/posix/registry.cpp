// The registry read from a text file in the Windows .reg export format. Both views of the
// registry are the same file; the file is read again at every RegOpen, so a test or an
// administrator may change it between two opens.
#include "platform/registry.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/posix/RegFile.h"
#include "platform/text.h"

namespace qds::plat {
namespace regfile {
namespace {

// Only this root is kept; key lines under any other root are parsed and then skipped together with
// their values.
constexpr const char* kRoot = "HKEY_LOCAL_MACHINE";
// Headers are compared exactly after trimming. A 5.00 header means hex string data is UTF-16LE,
// while REGEDIT4 means it is 8-bit.
constexpr const char* kHeader5 = "Windows Registry Editor Version 5.00";
constexpr const char* kHeader4 = "REGEDIT4";

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Tests, without regard to case, whether prefix appears at offset at; false when s is too short.
bool StartsWithNoCase(const std::string& s, size_t at, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() >= at + n && SameName(s.substr(at, n), prefix);
}

// Writes the low 16 bits of u as two bytes, low byte first.
void AppendUnit(std::string& out, uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
}

// 8-bit text (UTF-8 where it is valid, one byte per character elsewhere) to UTF-16LE.
std::string Widen(const std::string& s) {
    std::string out;
    out.reserve(s.size() * 2);
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t len = 1;
        // A lead byte from C2 to F4 starts a 2-, 3- or 4-byte sequence. It is taken only if every
        // continuation byte is 10xxxxxx and the value is not overlong, not a surrogate and at most
        // 10FFFF. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. Otherwise the single byte is the
        // code point, so 0xFF maps to U+00FF.
        if (c >= 0xC2 && c <= 0xF4) {
            const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            uint32_t v = c & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
            bool ok = i + need <= s.size();
            for (size_t k = 1; ok && k < need; ++k) {
                const unsigned char t = static_cast<unsigned char>(s[i + k]);
                if ((t & 0xC0) != 0x80) ok = false;
                v = (v << 6) | (t & 0x3F);
            }
            const uint32_t min = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
            if (ok && v >= min && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                cp = v;
                len = need;
            }
        }
        // Code points above FFFF become a surrogate pair: 1F600 - 10000 = F600, so the high unit
        // is D800 + 3D = D83D and the low unit is DC00 + 200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            AppendUnit(out, 0xD800 + (cp >> 10));
            AppendUnit(out, 0xDC00 + (cp & 0x3FF));
        } else {
            AppendUnit(out, cp);
        }
        i += len;
    }
    return out;
}

// Encodes in 1 to 4 bytes by range. Narrow, its caller, never passes a surrogate, since it
// replaces lone ones with '?'.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16LE to UTF-8; an odd trailing byte is dropped, a lone surrogate becomes '?'.
std::string Narrow(const std::string& w) {
    std::string out;
    const size_t units = w.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = static_cast<unsigned char>(w[2 * i]) |
                     (static_cast<uint32_t>(static_cast<unsigned char>(w[2 * i + 1])) << 8);
        // A high surrogate followed by a low one combines, and both units are consumed: D83D DE00
        // gives 10000 + (3D << 10) + 200 = 1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const uint32_t lo =
                static_cast<unsigned char>(w[2 * i + 2]) |
                (static_cast<uint32_t>(static_cast<unsigned char>(w[2 * i + 3])) << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        // Reached by a low surrogate, or by a high one that has no valid partner or comes last.
        if (u >= 0xD800 && u <= 0xDFFF) u = '?';
        AppendUtf8(out, u);
    }
    return out;
}

// A quoted string starting at s[pos] == '"', with \\ and \" escapes. On success pos is just
// past the closing quote.
bool ParseQuoted(const std::string& s, size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    out.clear();
    for (size_t i = pos + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
            out += s[++i];
        } else {
            out += c;
        }
    }
    return false;  // no closing quote
}

// True when nothing but whitespace follows pos, including when pos is at or past the end.
bool OnlySpace(const std::string& s, size_t pos) {
    for (size_t i = pos; i < s.size(); ++i)
        if (!std::isspace(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to maxDigits hex digits making up the whole of s.
bool ParseHexNumber(const std::string& s, size_t maxDigits, uint32_t& out) {
    // Empty text, or more than maxDigits digits, fails, so 8 digits always fit in 32 bits. A sign,
    // a 0x prefix or a space also fails.
    if (s.empty() || s.size() > maxDigits) return false;
    uint32_t v = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    out = v;
    return true;
}

// "aa,bb, cc" (continuation backslashes already removed); empty text is no bytes.
bool ParseHexBytes(const std::string& text, std::string& out) {
    out.clear();
    const std::string t = Trim(text);
    if (t.empty()) return true;
    std::stringstream ss(t);
    std::string item;
    while (std::getline(ss, item, ',')) {
        uint32_t b = 0;
        if (!ParseHexNumber(Trim(item), 2, b)) return false;
        out += static_cast<char>(b);
    }
    // Each item must be one or two hex digits, so an empty item as in "aa,,bb" fails. A trailing
    // comma as in "aa,bb," fails here, because getline yields no empty last item.
    return t.back() != ',';
}

// Used by the continuation loop so that a key line is never joined into a hex value.
bool StartsKey(const std::string& line) {
    const std::string t = Trim(line);
    return !t.empty() && t[0] == '[';
}

// The types whose hex bytes are text and so need converting between the wide and narrow forms.
bool IsStringType(uint32_t type) {
    return type == 1 || type == 2 || type == 7;
}

// "[HKEY_LOCAL_MACHINE\...]" or "[-HKEY_...]". Returns false for a malformed line; sets
// *isLocalMachine false for another root.
bool ParseKeyLine(const std::string& line, bool& remove, bool& isLocalMachine, std::string& path) {
    // Example: "[HKEY_LOCAL_MACHINE\Soft\App]" gives remove false, local true and path "Soft\App".
    // "[HKEY_LOCAL_MACHINE]" alone gives path "", and "[-HKEY_LOCAL_MACHINE\Soft]" sets remove.
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
    std::string inner = line.substr(1, line.size() - 2);
    remove = !inner.empty() && inner[0] == '-';
    if (remove) inner.erase(0, 1);
    if (inner.empty() || inner.find_first_of("[]") != std::string::npos) return false;
    const size_t slash = inner.find('\\');
    const std::string root = inner.substr(0, slash);
    if (root.empty() || root.find_first_of(" \t") != std::string::npos) return false;
    isLocalMachine = SameName(root, kRoot);
    const std::string rest = slash == std::string::npos ? std::string() : inner.substr(slash + 1);
    // A doubled backslash would leave an empty key name. Leading and trailing backslashes are
    // stripped by NormalizePath instead.
    if (rest.find("\\\\") != std::string::npos) return false;  // empty key name
    path = NormalizePath(rest);
    return true;
}

}  // namespace

// Key paths and value names are both compared in ASCII without regard to case.
bool SameName(const std::string& a, const std::string& b) {
    return AsciiEqualNoCase(a, b);
}

// Strips leading and trailing backslashes only: "\A\B\" becomes "A\B".
std::string NormalizePath(const std::string& path) {
    size_t b = 0, e = path.size();
    while (b < e && path[b] == '\\') ++b;
    while (e > b && path[e - 1] == '\\') --e;
    return path.substr(b, e - b);
}

Key* FindKey(File& f, const std::string& path) {
    for (Key& k : f.keys)
        if (SameName(k.path, path)) return &k;
    return nullptr;
}

// Replacing keeps the value's position in the list. A later line for the same name, in any case,
// overwrites the earlier one and brings its own spelling of the name.
void SetValue(Key& key, Value v) {
    for (Value& old : key.values) {
        if (SameName(old.name, v.name)) {
            old = std::move(v);
            return;
        }
    }
    key.values.push_back(std::move(v));
}

bool RemoveValue(Key& key, const std::string& name) {
    for (size_t i = 0; i < key.values.size(); ++i) {
        if (SameName(key.values[i].name, name)) {
            key.values.erase(key.values.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

// Tests prefixes on whole path components: "A\B\C" is below "A\B" but "A\BC" is not. An empty top
// is the root and covers every path.
bool IsSameOrBelow(const std::string& path, const std::string& top) {
    if (top.empty()) return true;
    if (path.size() < top.size()) return false;
    if (!SameName(path.substr(0, top.size()), top)) return false;
    return path.size() == top.size() || path[top.size()] == '\\';
}

// The reference points into f.keys and is invalidated by any later add or erase.
Key& FindOrAddKey(File& f, const std::string& path) {
    if (Key* k = FindKey(f, path)) return *k;
    f.keys.push_back(Key{path, {}});
    return f.keys.back();
}

// The index advances only when nothing was erased, because erase shifts the next key into slot k.
bool RemoveKeyTree(File& f, const std::string& path) {
    bool any = false;
    for (size_t k = 0; k < f.keys.size();) {
        if (IsSameOrBelow(f.keys[k].path, path)) {
            f.keys.erase(f.keys.begin() + static_cast<std::ptrdiff_t>(k));
            any = true;
        } else {
            ++k;
        }
    }
    return any;
}

// quoted marks the value to be written back as a quoted string. narrow holds the text with a
// one-byte terminator and wide holds its UTF-16LE form with a two-byte one, so the sizes Query
// reports include the terminator.
Value MakeString(const std::string& name, const std::string& text) {
    Value v;
    v.name = name;
    v.type = 1;
    v.quoted = true;
    v.narrow = text + '\0';
    v.wide = Widen(text) + std::string(2, '\0');
    return v;
}

// Stores four bytes, low byte first: 0x12345678 becomes 78 56 34 12. The wide form is the same
// bytes.
Value MakeDword(const std::string& name, uint32_t value) {
    Value v;
    v.name = name;
    v.type = 4;
    for (int i = 0; i < 4; ++i) v.narrow += static_cast<char>((value >> (8 * i)) & 0xFF);
    v.wide = v.narrow;
    return v;
}

File Parse(const std::string& input) {
    File f;
    std::string text = input;
    // A UTF-16LE byte-order mark means the whole file is decoded to UTF-8 first; a UTF-8 mark is
    // simply dropped.
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
        static_cast<unsigned char>(text[1]) == 0xFE)
        text = Narrow(text.substr(2));  // regedit writes UTF-16LE files
    else if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);

    std::vector<std::string> lines;
    {
        std::stringstream ss(text);
        std::string l;
        while (std::getline(ss, l)) {
            // Drops the CR of CRLF line ends.
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(l);
        }
    }

    size_t i = 0;
    while (i < lines.size() && Trim(lines[i]).empty()) ++i;
    // A file with no header yields no keys.
    if (i == lines.size()) return f;
    const std::string header = Trim(lines[i]);
    bool unicode = false;
    // The header alone decides how hex string data is read further down.
    if (header == kHeader5)
        unicode = true;
    else if (header != kHeader4)
        return f;  // not a registry file
    ++i;

    Key* current = nullptr;  // null: values here belong to no key we keep
    std::string currentPath;
    bool haveCurrent = false;
    for (; i < lines.size(); ++i) {
        std::string line = Trim(lines[i]);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            bool remove = false, local = false;
            std::string path;
            haveCurrent = false;
            current = nullptr;
            // A key line under another root, or a malformed one, still ends the previous key, so
            // the values that follow it are dropped.
            if (!ParseKeyLine(line, remove, local, path) || !local) continue;
            // A "[-...]" line deletes the key and every key below it among those read so far.
            // Later lines may add them again.
            if (remove) {
                RemoveKeyTree(f, path);
                continue;
            }
            // An empty key section still creates the key, so RegOpen finds it.
            FindOrAddKey(f, path);
            haveCurrent = true;
            currentPath = path;
            continue;
        }
        // A value line; hex data may continue over following lines ending in '\'. A key line
        // ends the continuation: the unfinished value is lost, the key is read as usual.
        while (line.size() > 0 && line.back() == '\\' && i + 1 < lines.size() &&
               line.find("=hex") != std::string::npos && !StartsKey(lines[i + 1])) {
            // Each continuation drops the trailing backslash and appends the trimmed next line:
            // "hex:01,\" followed by "  02" becomes "hex:01,02".
            line.pop_back();
            line += Trim(lines[++i]);
        }
        // Value lines before any key, or under a skipped key, still consume their continuations
        // and are then ignored.
        if (!haveCurrent) continue;
        // The key is found by path on each value line instead of held as a pointer, so no pointer
        // into f.keys outlives the lines that add or erase keys.
        current = FindKey(f, currentPath);

        Value v;
        size_t pos = 0;
        // "@" names the default value, which has an empty name.
        if (line[0] == '@') {
            pos = 1;
        } else if (!ParseQuoted(line, pos, v.name)) {
            continue;
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size() || line[pos] != '=') continue;
        ++pos;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size()) continue;

        if (line[pos] == '"') {
            std::string data;
            // Text after the closing quote makes the line malformed.
            if (!ParseQuoted(line, pos, data) || !OnlySpace(line, pos)) continue;
            Value s = MakeString(v.name, data);
            SetValue(*current, std::move(s));
        } else if (line[pos] == '-') {
            // "-" deletes the value only when nothing else follows it.
            if (OnlySpace(line, pos + 1)) RemoveValue(*current, v.name);
        } else if (StartsWithNoCase(line, pos, "dword:")) {
            uint32_t n = 0;
            // Example: "dword:0000002a" stores 42.
            if (!ParseHexNumber(Trim(line.substr(pos + 6)), 8, n)) continue;
            SetValue(*current, MakeDword(v.name, n));
        } else if (StartsWithNoCase(line, pos, "hex")) {
            pos += 3;
            // Plain "hex:" means type 3. "hex(N):" reads N as hex, so "hex(7):" gives type 7.
            uint32_t type = 3;
            if (pos < line.size() && line[pos] == '(') {
                const size_t close = line.find(')', pos);
                if (close == std::string::npos ||
                    !ParseHexNumber(line.substr(pos + 1, close - pos - 1), 8, type))
                    continue;
                pos = close + 1;
            }
            if (pos >= line.size() || line[pos] != ':') continue;
            std::string raw;
            if (!ParseHexBytes(line.substr(pos + 1), raw)) continue;
            v.type = type;
            if (IsStringType(type)) {
                // In a 5.00 file the bytes are already UTF-16LE, so wide takes them as they are
                // and narrow is decoded from them. In a REGEDIT4 file it is the other way round.
                v.wide = unicode ? raw : Widen(raw);
                v.narrow = unicode ? Narrow(raw) : raw;
            } else {
                // Any other type is raw bytes, the same in both forms.
                v.narrow = v.wide = raw;
            }
            SetValue(*current, std::move(v));
        }
        // anything else is malformed and skipped
    }
    return f;
}

File Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file reads as an empty registry, the same as a file with no keys.
    if (!in) return File{};
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return File{};
    return Parse(ss.str());
}

std::string FilePath() {
    const char* env = std::getenv("KOLVEX_REGISTRY");
    return env != nullptr && *env != '\0' ? std::string(env) : "/etc/kolvex/registry.reg";
}

namespace {
// Escapes exactly the two characters ParseQuoted unescapes, so the text survives writing and
// reading back.
std::string QuoteText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}
}  // namespace

// The 5.00 header is always written, so hex data of string types below comes from the wide bytes
// to match it.
std::string Serialize(const File& file) {
    std::string out = std::string(kHeader5) + "\n\n";
    char buf[16];
    for (const Key& k : file.keys) {
        out += "[" + std::string(kRoot) + (k.path.empty() ? "" : "\\") + k.path + "]\n";
        for (const Value& v : k.values) {
            out += v.name.empty() ? std::string("@") : QuoteText(v.name);
            out += '=';
            if (v.quoted) {
                std::string text = v.narrow;
                // The stored terminator is not part of the quoted text; MakeString adds it back
                // when the file is parsed again.
                if (!text.empty() && text.back() == '\0') text.pop_back();
                out += QuoteText(text);
            } else if (v.type == 4 && v.narrow.size() == 4) {
                uint32_t n = 0;
                for (int b = 3; b >= 0; --b)
                    n = (n << 8) | static_cast<unsigned char>(v.narrow[static_cast<size_t>(b)]);
                std::snprintf(buf, sizeof buf, "dword:%08x", n);
                out += buf;
            } else {
                if (v.type == 3) {
                    out += "hex:";
                } else {
                    std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
                    out += buf;
                }
                const std::string& raw = IsStringType(v.type) ? v.wide : v.narrow;
                for (size_t b = 0; b < raw.size(); ++b) {
                    std::snprintf(buf, sizeof buf, b ? ",%02x" : "%02x",
                                  static_cast<unsigned char>(raw[b]));
                    out += buf;
                }
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

}  // namespace regfile

namespace {

// Every OpenKey carries this marker; AsKey rejects a handle that lacks it.
constexpr uint32_t kMagic = 0x4B524547;  // "KREG"

struct OpenKey {
    uint32_t magic = kMagic;
    bool root = false;
    std::string path;
    std::vector<regfile::Value> values;
};

// The root handle is static and never freed, with an empty path and no values.
OpenKey g_root{kMagic, true, std::string(), {}};

const OpenKey* AsKey(RegHandle h) {
    const OpenKey* k = static_cast<const OpenKey*>(h);
    return k != nullptr && k->magic == kMagic ? k : nullptr;
}

// Value names compare without case, and a null name means the default value. *size goes in as the
// buffer size and comes out as the value's byte count even when the buffer is too small, so a
// caller can retry with that size. An unknown name returns false and leaves *size as it was.
bool Query(RegHandle key, const char* name, void* data, uint32_t* size, uint32_t* type, bool wide) {
    const OpenKey* k = AsKey(key);
    if (k == nullptr || size == nullptr) return false;
    const std::string want = name != nullptr ? name : "";
    for (const regfile::Value& v : k->values) {
        if (!regfile::SameName(v.name, want)) continue;
        const std::string& bytes = wide ? v.wide : v.narrow;
        if (type != nullptr) *type = v.type;
        const uint32_t have = *size;
        *size = static_cast<uint32_t>(bytes.size());
        if (data == nullptr) return true;  // a size query
        // A buffer that is too small fails without anything being copied.
        if (bytes.size() > have) return false;
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        return true;
    }
    return false;
}

}  // namespace

RegHandle RegRootLocalMachine() {
    return &g_root;
}

bool RegOpen(RegHandle root, const char* subKey, RegView, RegHandle* out) {
    const OpenKey* parent = AsKey(root);
    if (parent == nullptr || out == nullptr) return false;
    // The path is relative to the parent: parent "A" with subKey "\B\" gives "A\B".
    std::string path = regfile::NormalizePath(subKey != nullptr ? subKey : "");
    if (!parent->path.empty()) path = path.empty() ? parent->path : parent->path + "\\" + path;

    try {
        // The file is loaded on every open and its values are copied into the handle, so a handle
        // keeps what the file held when it was opened.
        const regfile::File file = regfile::Load(regfile::FilePath());
        // The root always exists. Any other path exists if some key is at it or below it, so
        // opening "A" succeeds, with no values, when the file holds only "A\B".
        bool exists = path.empty();
        const regfile::Key* found = nullptr;
        for (const regfile::Key& k : file.keys) {
            if (regfile::SameName(k.path, path)) found = &k;
            if (regfile::IsSameOrBelow(k.path, path)) exists = true;
        }
        if (!exists) return false;
        // The caller owns the handle and frees it with RegClose.
        OpenKey* key = new OpenKey;
        key->path = path;
        if (found != nullptr) key->values = found->values;
        *out = key;
        return true;
    } catch (...) {
        return false;  // out of memory: the key reads as missing
    }
}

void RegClose(RegHandle key) {
    OpenKey* k = static_cast<OpenKey*>(key);
    // The static root, and handles without the marker, are left alone.
    if (k == nullptr || k == &g_root || k->magic != kMagic) return;
    k->magic = 0;
    delete k;
}

bool RegQueryA(RegHandle key, const char* name, void* data, uint32_t* size, uint32_t* type) {
    return Query(key, name, data, size, type, false);
}

bool RegQueryW(RegHandle key, const char* name, void* data, uint32_t* size, uint32_t* type) {
    return Query(key, name, data, size, type, true);
}

bool RegQueryText(RegHandle key, const char* name, size_t maxChars, std::string* out,
                  uint32_t* type, bool* tooLong) {
    if (tooLong != nullptr) *tooLong = false;
    // maxChars must be from 1 to 0x100000.
    if (out == nullptr || maxChars == 0 || maxChars > 0x100000) return false;
    std::string buf(maxChars, '\0');
    uint32_t size = static_cast<uint32_t>(maxChars);
    if (!Query(key, name, &buf[0], &size, type, false)) {
        // On a failed query, size holds the value's byte count, so tooLong separates an over-long
        // value from a missing one. Example: maxChars 8 and a stored "abcdefghij" of 11 bytes give
        // size 11 and tooLong true, while a missing name leaves size at 8.
        if (tooLong != nullptr) *tooLong = size > maxChars;
        return false;
    }
    // strnlen drops the terminator and anything after the first NUL, such as the later strings of
    // a multi-string value.
    out->assign(buf.data(), strnlen(buf.data(), size));
    return true;
}

}  // namespace qds::plat
