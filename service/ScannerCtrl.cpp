#include "service/ScannerCtrl.h"

#include "jni/JNIEvents.h"
#include "platform/process.h"
#include "service/Devices.h"
#include "service/ReceiveGate.h"
#include "trace/TraceLog.h"

namespace qds::OPOS {

namespace {
constexpr size_t kPoolReserve = 32;
constexpr size_t kTextReserve = 1024;
constexpr int32_t kMaxChannelPort = 255;  // the framework's "port=N" of udp and HID
const char* const kSuffixKey = "SOFTWARE\\OLEForRetail\\ServiceOPOS\\Scanner";
}  // namespace

namespace {

// Shuts the default device down when the process exits (or the library is unloaded); the
// object itself stays.
class CExitShutdown {
  public:
    explicit CExitShutdown(CScannerCtrl& ctrl) : m_ctrl(ctrl) {}
    ~CExitShutdown() { m_ctrl.Shutdown(); }
    CExitShutdown(const CExitShutdown&) = delete;
    CExitShutdown& operator=(const CExitShutdown&) = delete;

  private:
    CScannerCtrl& m_ctrl;
};

}  // namespace

CScannerCtrl& CScannerCtrl::Instance() {
    // The trace log is created first so that it outlives the exit shutdown, which may still
    // trace.
    CTraceLog::Instance();
    // Never destroyed: a late framework callback, a Java thread still in waitEvent or a
    // native call racing the exit all find a live object. What the exit must do (shut out
    // callbacks, wake waiters, close the channel where allowed) is done by s_exit.
    static CScannerCtrl* const s_ctrl = new CScannerCtrl;
    static const CExitShutdown s_exit(*s_ctrl);
    return *s_ctrl;
}

CScannerCtrl::CScannerCtrl(int64_t handle) : m_Gate(receive_gate::Admit(this)), m_Handle(handle) {
    CTraceLog::Instance();
}

std::string CScannerCtrl::PortKey() const {
    if (!m_bOpened.load()) return std::string();
    return devices::PortKeyFor(m_CommuType.load(), ChannelPort());
}

int32_t CScannerCtrl::ChannelPort() const {
    const int32_t type = m_CommuType.load();
    if ((type == COMM_UDP || type == COMM_HID) && m_Handle == 0) return 0;
    return m_ComPort.load();
}

std::string CScannerCtrl::TraceTag() const {
    if (m_Handle == 0) return std::string();
    const std::string port = PortKey();
    return port.empty() ? "#" + std::to_string(m_Handle) : port;
}

void CScannerCtrl::Shutdown() {
    // The framework may still call back (a process that exits without Close keeps its channel
    // open): from here on such a callback does nothing, and one in progress has ended.
    receive_gate::Retire(this);
    // Every waiter wakes with EVENT_CLOSED, and a later wait answers at once: an exit never
    // waits for a listener thread.
    m_Events.Closing();
    // Where waiting for the framework's thread is allowed, the channel is closed as well.
    // On Windows this runs under the loader lock, so the channel stays open; the gate above
    // keeps its late callbacks away.
    if (plat::CanJoinThreadsAtUnload()) CloseChannel(false);
}

CScannerCtrl::~CScannerCtrl() {
    Shutdown();
    if (JNIEvents* sink = m_pJniEvents.exchange(nullptr)) delete sink;
    // Texts and containers are released first, then the add-on module is freed (here and
    // only here).
    m_Reassembly.ReleaseText();
    m_Fifo.ReleaseMemory();
    ReleaseDeviceTexts();
    m_AddOn.Unload();
}

const std::string& CScannerCtrl::CheckHealthText() const {
    static const std::string s_connected("Check Complete");
    static const std::string s_notConnected("Service Not connected");
    return m_bOpened ? s_connected : s_notConnected;
}

int32_t CScannerCtrl::Open(int32_t devType, int32_t commuType, int32_t comPort,
                           bool keepDataEvents) {
    CTraceScope scope("qds::OPOS::CScannerCtrl::Open");
    if (m_bOpened) {
        m_Events.SetReason("Open failed: already open");
        return OPOS_E_ILLEGAL;
    }
    m_Events.ClearReason();

    m_ResultCode = OPOS_SUCCESS;
    m_bKeepDataEventEnabled = keepDataEvents ? 1 : 0;
    ClearDeviceTexts();
    m_CommuType = commuType;
    m_DevType = devType;

    CTraceLog& log = CTraceLog::Instance();
    // udp and HID: port 0 shares the settings of the type; 1 to 255 takes the framework's
    // settings with that suffix, one scanner each.
    auto keepChannelPort = [&]() {
        // The default device (and an object of no handle) keeps what Open always did: udp
        // and HID take no port, whatever the caller gives.
        if (m_Handle == 0) return true;
        if (comPort > kMaxChannelPort) {
            m_Events.SetReason("Open failed: " + devices::PortKeyFor(commuType, comPort) +
                               " does not exist (udp and HID ports are 0 to " +
                               std::to_string(kMaxChannelPort) + ")");
            return false;
        }
        m_ComPort = comPort > 0 ? comPort : 0;
        return true;
    };
    switch (commuType) {
        case COMM_COM1:
            m_ComPort = 1;
            log.Write(level::debug, "COM1");
            break;
        case COMM_SERIAL:
            if (comPort == 0) {
                m_Events.SetReason("Open failed: serial port 0 does not exist");
                return OPOS_E_NOEXIST;
            }
            m_ComPort = comPort;
            log.Write(level::debug, "COM%d", comPort);
            break;
        case COMM_UDP:
            // "USB" for the udp transport is deliberate: the trace keeps the name this
            // communication type has always had, and log readers search for it.
            log.Write(level::debug, "USB");
            if (!keepChannelPort()) return OPOS_E_NOEXIST;
            break;
        case COMM_HID:
            log.Write(level::debug, "HID");
            if (!keepChannelPort()) return OPOS_E_NOEXIST;
            break;
        default:
            break;
    }

    m_bOpened = 1;
    m_ResultCode = OPOS_SUCCESS;
    m_State = OPOS_S_IDLE;
    // Where the framework reports status, the state is known from here on: offline until a
    // claim opens the channel.
    m_Events.Opened(FrameworkExtras().registerStatus != nullptr ? CONN_OFFLINE : CONN_UNKNOWN);
    ReadSuffixSetting();

    m_Fifo.Reserve(kPoolReserve, kTextReserve);
    m_Reassembly.ReserveText(kTextReserve);
    return OPOS_SUCCESS;
}

void CScannerCtrl::ReadSuffixSetting() {
    CRegistry reg;
    if (!reg.Open(kSuffixKey, plat::RegView::View64)) return;
    int32_t value = 0;
    uint32_t size = sizeof value;
    if (plat::RegQueryW(reg.Key(), "Suffix", &value, &size, nullptr)) m_bSuffix = value > 0 ? 1 : 0;
}

}  // namespace qds::OPOS
