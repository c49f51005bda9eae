// CScannerCtrl: the Scanner service object of one device (Instance() is the default device;
// service/Devices.h holds the others).
//
// Its methods live in eight files; each section below names the file of its group:
// service/ScannerCtrl.cpp, service/Lifecycle.cpp, service/Properties.cpp,
// service/Commands.cpp, scan/Framing.cpp, scan/Fifo.cpp, scan/Decode.cpp and jni/AddOn.cpp.
// The event wait, connection state and failure reason are m_Events (service/FrameworkExtras.h).
// The named values (device types, State, result codes, property indexes) are in
// service/ScannerTypes.h.
//
// Locks and their order: service/Locks.h.
//
// Threads: the JNI entry points call from any Java thread; the framework's receive thread
// calls ReceiveDataFromTAVRIX (and through it SetDeviceEnabled, PushFifoData, AddOnPulse).
// Each part owns its state and its lock (service/Locks.h): the scan FIFO is m_Fifo
// (scan/ScanFifo.h), the receive reassembly m_Reassembly (scan/Reassembly.h, guarded by the
// receive gate entry's lock), the command and acknowledgement channel m_Channel
// (service/CommandChannel.h), the add-on output m_AddOn (jni/AddOnOutput.h) and the properties,
// which this object is (service/ServiceProperties.h). Numeric properties are atomics because
// several threads read and write them without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/Tavrix.h"
#include "jni/AddOnOutput.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "scan/Reassembly.h"
#include "scan/ScanFifo.h"
#include "service/CommandChannel.h"
#include "service/FrameworkExtras.h"
#include "service/Locks.h"
#include "service/ScannerTypes.h"
#include "service/ServiceProperties.h"

namespace qds {

class CTraceLog;

// Holds one opened registry key and closes it when destroyed.
class CRegistry {
  public:
    CRegistry() : m_hRoot(plat::RegRootLocalMachine()) {}
    virtual ~CRegistry() {
        if (m_hKey != nullptr) plat::RegClose(m_hKey);
    }
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;
    bool Open(const char* subKey, plat::RegView view) {
        return plat::RegOpen(m_hRoot, subKey, view, &m_hKey);
    }
    plat::RegHandle Key() const { return m_hKey; }

  private:
    plat::RegHandle m_hRoot;
    plat::RegHandle m_hKey = nullptr;
};

namespace OPOS {

class JNIEvents;
namespace receive_gate {
struct Entry;
}

class CScannerCtrl : public CServiceProperties {
  public:
    // --- the object itself (service/ScannerCtrl.cpp) ---
    // The process's default service object, constructed on first use (exactly once under
    // concurrent first calls) and never destroyed; Shutdown() runs for it at exit.
    static CScannerCtrl& Instance();

    // Instance() is the default device; the device table (service/Devices.h) creates the
    // others with their handle (2 and up): their trace lines are tagged with their port (before
    // Open: "#handle"). Tests construct their own objects.
    explicit CScannerCtrl(int64_t handle = 0);
    ~CScannerCtrl();
    // Shuts out the framework's callbacks, wakes every event waiter (later waits answer at
    // once) and closes the channel where the exit may wait for the framework's thread. Run by
    // the destructor, and at process exit for Instance(), which is never destroyed.
    void Shutdown();
    CScannerCtrl(const CScannerCtrl&) = delete;
    CScannerCtrl& operator=(const CScannerCtrl&) = delete;

    // --- Open and the fixed texts (service/ScannerCtrl.cpp) ---
    // devType is a DevType, commuType a CommuType; both are stored as given.
    int32_t Open(int32_t devType, int32_t commuType, int32_t comPort, bool keepDataEvents);
    const std::string& CheckHealthText() const;

    // --- claim, release, clear and close (service/Lifecycle.cpp) ---
    int32_t Close();
    int32_t ClaimDevice();
    int32_t Release();
    int32_t ClearInput();

    // --- property setters, outcome left in ResultCode (service/Properties.cpp) ---
    void SetDataEventEnabled(int32_t value);
    void SetDeviceEnabled(int32_t value);
    void SetFreezeEvents(int32_t value);
    void SetAutoDisable(int32_t value);
    void SetBinaryConversion(int32_t value);
    void SetDecodeData(int32_t value);

    // --- property dispatch by OPOS index, the JNI layer's tables (service/Properties.cpp) ---
    int32_t GetPropertyNumber(int32_t index);
    // Leaves out empty for an index with no text (the caller hands back an empty array).
    // The text is copied under m_csData so that a delivery cannot tear it.
    void GetPropertyString(int32_t index, std::string& out);
    void SetPropertyNumber(int32_t index, int32_t value);

    // --- device command channel (service/Commands.cpp) ---
    int32_t SendCommand(const void* data, int32_t ackWaitMs, int32_t length);
    void EnableCodeIDPre();
    void DisableCodeIDPre();
    void EnableBarcodeSuf();
    void DisableBarcodeSuf();
    // On the framework's thread when the device came back (under the receive gate's lock):
    // sends what the current state needs, as a claim would (claim frame for device type 3,
    // scan enable or disable matching DeviceEnabled, Code ID matching DecodeData), without
    // waiting for acknowledgements (only this thread could deliver them). Nothing while not
    // claimed.
    void ResendSetup();

    // --- receive path, framework thread (scan/Framing.cpp) ---
    // Reassembles the chunk with what is buffered, frames it with NextFrame (scan/Framing.h)
    // and applies each frame: acknowledgement flag, setup mode, AutoDisable, push, pulse.
    void ReceiveDataFromTAVRIX(const uint8_t* data, int32_t length);

    // --- scan FIFO and data events (scan/Fifo.cpp; the FIFO itself is m_Fifo) ---
    // Without a Java event sink the FIFO holds at most this many scans; later ones are dropped
    // (with a sink the limit is 2048 and the sink hears of each drop).
    static constexpr int32_t kFifoLimit = CScanFifo::kFifoLimit;
    void PushFifoData(const std::string& scan);
    void PopFifoData();
    void FireDataEvent(const std::string& scan);
    void SetFiringEvent(int32_t value);
    int32_t GetDataCount();
    // Empties the FIFO and sets DataCount to 0. Waits for a delivery in progress, so
    // DataCount never drops below the scans still queued. The emptied scans are counted as
    // cleared.
    void EmptyFifo();
    // The FIFO, its delivery state and its counters, to read.
    const CScanFifo& Fifo() const { return m_Fifo; }

    // --- symbology decoding (scan/Decode.cpp) ---
    int32_t DecodeDataToDataType(const std::string& scan);
    // Fills data and label (both empty on entry) from the scan, as the device type and
    // DecodeData say.
    void ApplyLabelRules(const std::string& scan, std::string& data, std::string& label) const;

    // --- add-on output hook (jni/AddOn.cpp) ---
    void LoadAddOn(const char* libFile, const char* funcName, int32_t channel, int32_t activeValue,
                   int32_t pulseOnScan, int32_t pulseMs, int32_t suffix);
    bool AddOnPulse(uint32_t word);
    // Sets the output to its active level without the pulse's second call.
    bool AddOnSet(uint32_t word);
    // The 32-bit word that the channel handle's first word points to; 0 without a channel.
    uint32_t ChannelWord() const;

    // The tag that this device's trace lines carry ("COM3", "udp", "HID", "#5" before Open);
    // empty for an untagged object (the default device).
    std::string TraceTag() const;
    // The port that Open gave this device, as the device table compares them; empty while
    // not opened.
    std::string PortKey() const;
    // The port that selects the channel: the serial port; for udp and HID 0 on the default
    // device (it shares the type's settings), else the port given to Open.
    int32_t ChannelPort() const;

    // Takes the channel out and closes it outside the channel's lock (tvx_close joins the
    // framework's receive thread). Null does nothing unless closeNull.
    void CloseChannel(bool closeNull);
    // The command and acknowledgement channel, to read (the handle, the acknowledgement flag).
    const CCommandChannel& Channel() const { return m_Channel; }
    // A copy of the add-on record.
    AddOnOutput AddOnRecord() const { return m_AddOn.Record(); }

    // On the framework's thread, under the receive gate entry's lock (a status callback):
    // stores the framework's reason and returns whether it differs from the one the last status
    // saw (and is not empty).
    bool SeeStatusReason(const std::string& why) { return m_Reassembly.SeeStatusReason(why); }

    // The event sink (never attached by this system).
    std::atomic<JNIEvents*> m_pJniEvents{nullptr};
    // Event wait, connection state and failure reason (service/FrameworkExtras.cpp).
    CServiceEvents m_Events;

    // The entry of this object in the callbacks' gate (service/ReceiveGate.h): its lock
    // serialises the receive and status calls of this object.
    const std::shared_ptr<receive_gate::Entry> m_Gate;
    const int64_t m_Handle;  // 0: untagged (the default device, test objects)

  private:
    // The tests' narrow seam into the parts (tests/support/CtrlState.h).
    friend struct CScannerCtrlTestAccess;

    // The scan FIFO and its delivery state, with their locks.
    CScanFifo m_Fifo;
    // The receive reassembly and the status reason seen, guarded by m_Gate->cs.
    CReassembly m_Reassembly;
    // The framework channel, the acknowledgement flag and the reply window, with the
    // channel's lock.
    CCommandChannel m_Channel;
    // The add-on output, with its lock (LoadAddOn against a pulse on the receive thread).
    CAddOnHook m_AddOn;

    void ReadSuffixSetting();                                // service/ScannerCtrl.cpp
    void QueueScan(CTraceLog& log, int32_t devType);         // scan/Framing.cpp
    void ReceiveChunk(const uint8_t* data, int32_t length);  // scan/Framing.cpp
    void FrameBuffered(int32_t devType);                     // scan/Framing.cpp
    void PushOrDrop(const std::string& scan);                // scan/Fifo.cpp
};

// The framework's receive callback; context is the service object (scan/Framing.cpp, as
// the three test seams below).
void KX_STDCALL ReceiveNotify(const uint8_t* data, int32_t length, void* context);

// Replaces the millisecond tick that the receive path's gap test reads (null: the real one).
using TickSource = uint32_t (*)();
void SetReceiveTickSource(TickSource source);

}  // namespace OPOS
}  // namespace qds
