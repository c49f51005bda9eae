/*
 * Keeps the process-wide table of scanner objects reached by handle, beside the default object
 * that Instance returns. Create, Find and Remove hold the table lock only for short map steps.
 * Open holds a separate open lock across the whole port check and the object's own Open, so two
 * opens cannot both find one port free. The table is allocated once and never deleted, and a
 * static guard shuts every entry down at exit.
 */
#include "service/Devices.h"

#include <map>
#include <vector>

#include "platform/sync.h"
#include "service/Locks.h"
#include "trace/TraceLog.h"

namespace qds::OPOS::devices {

namespace {

struct Table {
    plat::CMutex cs{kRankLeaf,
                    "devices table"};  // the members below; never held across a device call
    std::map<int64_t, std::shared_ptr<CScannerCtrl>> devices;
    // Handles start after the default one, which never enters the map.
    int64_t next = kDefaultHandle + 1;
    // Held across an Open, so that two opens cannot both find a port free.
    plat::CMutex csOpen{kRankDevicesOpen, "devices open"};
};

// At process exit every device of the table is shut down as the default one is: callbacks
// shut out, waiters woken, channels closed where allowed. The objects stay.
class CExitShutdown {
  public:
    explicit CExitShutdown(Table& t) : m_table(t) {}
    ~CExitShutdown() {
        // Entries are copied out under the lock and shut down after it is released, so no device
        // call runs with the table lock held.
        std::vector<std::shared_ptr<CScannerCtrl>> all;
        {
            plat::CLock lock(m_table.cs);
            for (const auto& d : m_table.devices) all.push_back(d.second);
        }
        for (const auto& d : all) d->Shutdown();
    }
    CExitShutdown(const CExitShutdown&) = delete;
    CExitShutdown& operator=(const CExitShutdown&) = delete;

  private:
    Table& m_table;
};

Table& TheTable() {
    // Constructing the trace log first means its static is destroyed after s_exit, by reverse
    // order of construction.
    CTraceLog::Instance();  // outlives the exit shutdown below, which may trace
    static Table* const s_table = new Table;
    static const CExitShutdown s_exit(*s_table);
    return *s_table;
}

}  // namespace

// Examples: serial with port 3 gives COM3, UDP with port 0 gives udp, and an unknown type 9 gives
// type9; COM1 ignores comPort.
std::string PortKeyFor(int32_t commuType, int32_t comPort) {
    switch (commuType) {
        case COMM_COM1:
            return "COM1";
        case COMM_SERIAL:
            return "COM" + std::to_string(comPort);
        case COMM_UDP:
            return comPort > 0 ? "udp" + std::to_string(comPort) : "udp";
        case COMM_HID:
            return comPort > 0 ? "HID" + std::to_string(comPort) : "HID";
        default:
            return "type" + std::to_string(commuType);
    }
}

int64_t Create() {
    Table& t = TheTable();
    int64_t handle;
    {
        // The handle is taken under the lock, the object is built outside it, and the insert takes
        // the lock a second time.
        plat::CLock lock(t.cs);
        handle = t.next++;
    }
    auto ctrl = std::make_shared<CScannerCtrl>(handle);
    plat::CLock lock(t.cs);
    t.devices[handle] = std::move(ctrl);
    return handle;
}

std::shared_ptr<CScannerCtrl> Find(int64_t handle) {
    if (handle == kDefaultHandle)
        return std::shared_ptr<CScannerCtrl>(&CScannerCtrl::Instance(), [](CScannerCtrl*) {});
    Table& t = TheTable();
    plat::CLock lock(t.cs);
    auto it = t.devices.find(handle);
    return it == t.devices.end() ? nullptr : it->second;
}

std::shared_ptr<CScannerCtrl> Remove(int64_t handle) {
    // The default handle is never in the map, so it cannot be removed.
    if (handle == kDefaultHandle) return nullptr;
    Table& t = TheTable();
    plat::CLock lock(t.cs);
    auto it = t.devices.find(handle);
    if (it == t.devices.end()) return nullptr;
    // The entry's pointer moves to the caller, so the object lives at least as long as the
    // returned pointer.
    std::shared_ptr<CScannerCtrl> ctrl = std::move(it->second);
    t.devices.erase(it);
    return ctrl;
}

int32_t Open(CScannerCtrl& ctrl, int32_t devType, int32_t commuType, int32_t comPort,
             bool keepDataEvents) {
    Table& t = TheTable();
    plat::CLock open(t.csOpen);
    const std::string port = PortKeyFor(commuType, comPort);
    std::vector<std::shared_ptr<CScannerCtrl>> others;
    {
        plat::CLock lock(t.cs);
        for (const auto& d : t.devices)
            if (d.second.get() != &ctrl) others.push_back(d.second);
    }
    CScannerCtrl& fallback = CScannerCtrl::Instance();
    // The default object counts as a rival unless it is ctrl itself. A taken port blocks only an
    // object not yet opened; an opened one goes on to its own Open.
    bool taken = &fallback != &ctrl && fallback.PortKey() == port;
    for (const auto& d : others) taken = taken || d->PortKey() == port;
    if (taken && !ctrl.m_bOpened.load()) {
        CTraceLog::Instance().Write(level::err, "Open: port %s is in use by another device",
                                    port.c_str());
        ctrl.m_Events.SetReason("Open failed: " + port +
                                " is in use by another open device of this process");
        return OPOS_E_ILLEGAL;
    }
    // The open lock is still held while the object opens.
    return ctrl.Open(devType, commuType, comPort, keepDataEvents);
}

}  // namespace qds::OPOS::devices
