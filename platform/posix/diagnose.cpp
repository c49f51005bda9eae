// Field diagnosis on POSIX: the .reg file, /dev tty nodes probed with open and flock, dlerror.
#include "platform/diagnose.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/posix/RegFile.h"

namespace qds::plat {

namespace {

// Serial device families worth listing; pseudo-terminals are named by the configuration.
const char* const kSerialPrefixes[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA", "rfcomm"};

// True only when the name starts with one of the prefixes and the next character is a digit:
// "ttyUSB0" passes, while a bare "ttyS" or "ttySX" does not.
bool IsSerialName(const char* name) {
    for (const char* p : kSerialPrefixes) {
        const size_t n = std::strlen(p);
        if (std::strncmp(name, p, n) == 0 && name[n] >= '0' && name[n] <= '9') return true;
    }
    return false;
}

// "ttyS10" after "ttyS9": by prefix, then by number.
bool NaturalLess(const std::string& a, const std::string& b) {
    // The prefix is everything before the first digit. Names are ordered by prefix as text, then
    // by the number read from that digit on. Example: "ttyS9" and "ttyS10" share "ttyS", and 9 <
    // 10 puts "ttyS9" first. A name with no digit reads as -1, so it sorts ahead of numbered names
    // with the same prefix.
    const size_t da = a.find_first_of("0123456789");
    const size_t db = b.find_first_of("0123456789");
    const std::string pa = a.substr(0, da), pb = b.substr(0, db);
    if (pa != pb) return pa < pb;
    const long na = da == std::string::npos ? -1 : std::strtol(a.c_str() + da, nullptr, 10);
    const long nb = db == std::string::npos ? -1 : std::strtol(b.c_str() + db, nullptr, 10);
    return na < nb;
}

// The C library's message is followed by the number in parentheses, so a log keeps the raw code.
std::string ErrnoText(int err) {
    return std::string(std::strerror(err)) + " (errno " + std::to_string(err) + ")";
}

}  // namespace

// Always returns a line naming the file and whether KOLVEX_REGISTRY chose it. *problem is left
// empty when the file reads and looks usable; otherwise it says why every setting may be a
// default.
std::string RegistrySource(std::string* problem) {
    const std::string path = regfile::FilePath();
    const bool named =
        std::getenv("KOLVEX_REGISTRY") != nullptr && *std::getenv("KOLVEX_REGISTRY") != '\0';
    std::string where =
        "registry file " + path +
        (named ? " (from KOLVEX_REGISTRY)" : " (default; KOLVEX_REGISTRY is not set)");
    problem->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno is saved at once, before the string building below can change it.
        const int err = errno;
        // The default file missing is reported too: every value then being a default is
        // rarely what an installation meant.
        *problem = "cannot read " + path + ": " + ErrnoText(err) + "; every value is a default";
        // The creation hint fits only the default path being absent. A named file that is missing,
        // or any other error, gets the plain message.
        if (!named && err == ENOENT)
            *problem += " (create it, or name another file with KOLVEX_REGISTRY)";
        return where;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second search matches a key line stored as UTF-16LE text.
    const bool hasKeyLines = text.find("[HKEY_") != std::string::npos ||
                             text.find(std::string("[\0H", 3)) != std::string::npos;
    // Parse yields no keys when the header line is missing or wrong. Key lines present in the text
    // but absent from the parse therefore point at the header.
    if (regfile::Parse(text).keys.empty() && hasKeyLines) {
        *problem = path +
                   " holds keys but they are not read: the first line must be \"Windows Registry"
                   " Editor Version 5.00\" or \"REGEDIT4\"";
    }
    return where;
}

// The file is loaded afresh on each call. Names come from the key whose normalised path matches
// subKey without regard to ASCII case, and the default value appears as an empty name.
std::vector<std::string> RegValueNames(const char* subKey, RegView) {
    // Both views are the one file.
    std::vector<std::string> names;
    const regfile::File file = regfile::Load(regfile::FilePath());
    const std::string want = regfile::NormalizePath(subKey);
    for (const regfile::Key& k : file.keys) {
        if (!regfile::SameName(k.path, want)) continue;
        for (const regfile::Value& v : k.values) names.push_back(v.name);
    }
    return names;
}

std::vector<std::string> ListSerialPorts() {
    std::vector<std::string> names;
    // A /dev that cannot be opened yields an empty list rather than an error.
    if (DIR* d = opendir("/dev")) {
        while (const dirent* e = readdir(d)) {
            if (IsSerialName(e->d_name)) names.push_back(e->d_name);
        }
        closedir(d);
    }
    // Sorting happens on the bare names, before "/dev/" is added, so NaturalLess compares device
    // names only.
    std::sort(names.begin(), names.end(), NaturalLess);
    for (std::string& n : names) n = "/dev/" + n;
    return names;
}

PortState ProbeSerialPort(const std::string& path, std::string* detail) {
    detail->clear();
    // O_NONBLOCK lets the open return at once instead of waiting on the device. O_NOCTTY keeps the
    // port from becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        *detail = ErrnoText(err);
        switch (err) {
            case ENOENT:
            case ENOTDIR:
                return PortState::Missing;
            case EACCES:
            case EPERM:
                return PortState::NoAccess;
            case EBUSY:
                return PortState::InUse;  // opened with TIOCEXCL by another
            case EIO:
            case ENXIO:
            case ENODEV:
                return PortState::NoHardware;
            default:
                return PortState::Failed;
        }
    }
    PortState state = PortState::Free;
    // A non-blocking exclusive flock fails with EWOULDBLOCK while another open file holds a flock
    // on the node, and that reads as InUse. Any other failure is Failed.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        *detail =
            err == EWOULDBLOCK ? std::string("another process holds a lock on it") : ErrnoText(err);
        state = err == EWOULDBLOCK ? PortState::InUse : PortState::Failed;
    }
    // Free therefore means only that the port could be opened and locked at the moment of the
    // probe; nothing stays held afterwards.
    close(fd);  // also drops our lock
    return state;
}

std::string LastLoadError() {
    const char* e = dlerror();
    // dlerror reports the last dynamic-loading error once and then returns null. A second call
    // with no new failure gives "no reason given".
    return e != nullptr ? std::string(e) : std::string("no reason given");
}

}  // namespace qds::plat
