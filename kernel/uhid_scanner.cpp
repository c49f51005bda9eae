// uhid-scanner: a USB HID-POS scanner made with the kernel's uhid driver, for the kernel lane.
// It gets a real hidraw node, whose serial number (HID_UNIQ) is ours, and sends what a scanner
// of device type 1, 2 or 3 sends; the output reports written to the node come back to us as
// UHID_OUTPUT events, are checked for their layout and answered as the scanner would.
//
//   uhid-scanner --type N [--serial S]
//
// Commands on standard input, one per line, each answered by one line on standard output:
//   plug [SERIAL]        create the device (the serial number of --serial when none given)
//   unplug               destroy it: the kernel removes the node as at a USB unplug
//   scan SYM TEXT        send one label (TEXT may hold \xHH) as 64-byte input reports 1 ms
//                        apart: "OK <reports> t=<ns>", the monotonic clock after the last one
//   cut SYM TEXT K       send the first K reports of the label, then unplug
//   rx | rxclear         the payload of the output reports received so far (hex) / forget it
//   reports              "OK <good> <bad>": output reports with and without the right layout
//   quit
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Scanner.h"
#include "Symbologies.h"

namespace {

constexpr size_t kReport = 64;    // report id included
constexpr size_t kPayload = 56;   // bytes 2 to 57
constexpr uint8_t kInputId = 2;   // scanner to host
constexpr uint8_t kOutputId = 4;  // host to scanner

// Usage page 0x8C (bar code scanner); input report 2 and output report 4, 63 bytes each.
const uint8_t kDescriptor[] = {
    0x06, 0x8C,      0x00,  // usage page 0x8C
    0x09, 0x02,             // usage: bar code scanner
    0xA1, 0x01,             // collection (application)
    0x15, 0x00,             // logical minimum 0
    0x26, 0xFF,      0x00,  // logical maximum 255
    0x75, 0x08,             // report size 8
    0x95, 0x3F,             // report count 63
    0x85, kInputId,         // report id 2
    0x09, 0xFE,             // usage
    0x81, 0x02,             // input (data, variable, absolute)
    0x85, kOutputId,        // report id 4
    0x09, 0xFF,             // usage
    0x91, 0x02,             // output (data, variable, absolute)
    0xC0,                   // end collection
};

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class CUhidScanner {
  public:
    CUhidScanner(int devType, std::string serial)
        : m_scanner(devType, false), m_serial(std::move(serial)) {}

    bool OpenUhid() {
        m_fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (m_fd < 0) {
            std::fprintf(stderr, "uhid-scanner: /dev/uhid: %s\n", std::strerror(errno));
            return false;
        }
        m_reader = std::thread([this] { ReadLoop(); });
        return true;
    }

    void Stop() {
        m_stop = true;
        if (m_reader.joinable()) m_reader.join();
        if (m_fd >= 0) close(m_fd);  // also destroys a device still there
    }

    std::string Execute(const std::string& line);

  private:
    bool Send(const uhid_event& ev) {
        std::lock_guard<std::mutex> lock(m_writeLock);
        return write(m_fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
    }

    bool Plug(const std::string& serial) {
        uhid_event ev{};
        ev.type = UHID_CREATE2;
        std::snprintf(reinterpret_cast<char*>(ev.u.create2.name), sizeof ev.u.create2.name,
                      "Kolvex lane HID-POS scanner");
        std::snprintf(reinterpret_cast<char*>(ev.u.create2.uniq), sizeof ev.u.create2.uniq, "%s",
                      serial.c_str());
        ev.u.create2.rd_size = sizeof kDescriptor;
        ev.u.create2.bus = 3;  // USB
        ev.u.create2.vendor = 0x6a2f;
        ev.u.create2.product = 0x0a10;
        std::memcpy(ev.u.create2.rd_data, kDescriptor, sizeof kDescriptor);
        if (!Send(ev)) return false;
        m_plugged = true;
        return true;
    }

    bool Unplug() {
        uhid_event ev{};
        ev.type = UHID_DESTROY;
        m_plugged = false;
        return Send(ev);
    }

    // Cuts bytes into input reports and sends up to `limit` of them 1 ms apart, as a
    // full-speed device's interrupt endpoint delivers them.
    size_t SendReports(const sim::Bytes& bytes, size_t limit) {
        size_t sent = 0;
        for (size_t off = 0; off < bytes.size() && sent < limit; off += kPayload) {
            if (sent > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const size_t n = std::min(kPayload, bytes.size() - off);
            uhid_event ev{};
            ev.type = UHID_INPUT2;
            ev.u.input2.size = kReport;
            ev.u.input2.data[0] = kInputId;
            ev.u.input2.data[1] = static_cast<uint8_t>(n);
            std::memcpy(ev.u.input2.data + 2, bytes.data() + off, n);
            if (!Send(ev)) break;
            ++sent;
        }
        return sent;
    }

    void ReadLoop() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            uhid_event ev{};
            if (read(m_fd, &ev, sizeof ev) <= 0) continue;
            if (ev.type != UHID_OUTPUT) continue;
            const uhid_output_req& out = ev.u.output;
            const bool good = out.size == kReport && out.data[0] == kOutputId && out.data[1] >= 1 &&
                              out.data[1] <= kPayload;
            std::vector<sim::Bytes> replies;
            {
                std::lock_guard<std::mutex> lock(m_rxLock);
                if (!good) {
                    ++m_bad;
                    continue;
                }
                ++m_good;
                const sim::Bytes payload(reinterpret_cast<const char*>(out.data + 2), out.data[1]);
                m_rx += payload;
                replies = m_scanner.Receive(payload);
            }
            for (const auto& r : replies) SendReports(r, SIZE_MAX);
        }
    }

    sim::CScanner m_scanner;  // under m_rxLock
    const std::string m_serial;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_plugged{false};
    std::thread m_reader;
    std::mutex m_writeLock;  // one event written at a time
    std::mutex m_rxLock;
    sim::Bytes m_rx;
    size_t m_good = 0, m_bad = 0;
};

std::string CUhidScanner::Execute(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "plug") {
        std::string serial = m_serial;
        in >> serial;
        return Plug(serial) ? "OK" : "ERR create: " + std::string(std::strerror(errno));
    }
    if (cmd == "unplug")
        return Unplug() ? "OK" : "ERR destroy: " + std::string(std::strerror(errno));
    if (cmd == "scan" || cmd == "cut") {
        std::string sym, text;
        size_t limit = SIZE_MAX;
        in >> sym >> text;
        if (cmd == "cut" && !(in >> limit)) return "ERR usage: cut SYM TEXT K";
        const sim::Symbology* s = sim::FindSymbology(sym);
        if (s == nullptr) return "ERR unknown symbology " + sym;
        sim::Bytes bytes;
        std::string why;
        if (!m_scanner.BuildLabel(*s, sim::Unescape(text), 1, 0, &bytes, &why)) return "ERR " + why;
        if (!m_plugged) return "ERR unplugged";
        const size_t sent = SendReports(bytes, limit);
        const int64_t t = NowNs();
        if (cmd == "cut") return Unplug() ? "OK " + std::to_string(sent) : "ERR destroy";
        return "OK " + std::to_string(sent) + " t=" + std::to_string(t);
    }
    std::lock_guard<std::mutex> lock(m_rxLock);
    if (cmd == "rx") return "OK " + sim::ToHex(m_rx);
    if (cmd == "rxclear") {
        m_rx.clear();
        return "OK";
    }
    if (cmd == "reports") return "OK " + std::to_string(m_good) + " " + std::to_string(m_bad);
    return "ERR unknown command " + cmd;
}

}  // namespace

int main(int argc, char** argv) {
    int type = 3;
    std::string serial = "KX0001";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--type")
            type = std::atoi(argv[i + 1]);
        else if (a == "--serial")
            serial = argv[i + 1];
    }
    if (type < 1 || type > 4) {
        std::fprintf(stderr, "usage: uhid-scanner --type 1|2|3|4 [--serial S]\n");
        return 2;
    }
    CUhidScanner dev(type, serial);
    if (!dev.OpenUhid()) return 1;
    std::cout << "READY" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "quit") break;
        std::cout << dev.Execute(line) << std::endl;
    }
    dev.Stop();
    return 0;
}
