// The properties of one service object: the numbers that the property indexes read and the six
// setters write (service/Properties.cpp), the settings Open stores and the flags the receive
// path reads, and the device texts.
//
// The numbers are atomics: the Java threads and the receive thread read and write them without
// a lock, each on its own. The device texts are this part's private state, guarded by its one
// lock (service/Locks.h: a leaf), so that a getter never copies a text that Open is emptying.
//
// CScannerCtrl is a CServiceProperties, so that the JNI layer and the receive path keep the
// members' names (m_Claimed, m_DeviceEnabled, ...). Tests read them in their assertions and set
// them only through tests/support/CtrlState.h (StoreProperty and its neighbours).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/sync.h"
#include "service/Locks.h"
#include "service/ScannerTypes.h"

namespace qds::OPOS {

class CServiceProperties {
  public:
    CServiceProperties() = default;
    CServiceProperties(const CServiceProperties&) = delete;
    CServiceProperties& operator=(const CServiceProperties&) = delete;

    std::atomic<uint8_t> m_bSuffix{0};
    std::atomic<uint8_t> m_bKeepDataEventEnabled{0};
    std::atomic<int32_t> m_Claimed{0};
    std::atomic<int32_t> m_DataEventEnabled{0};
    std::atomic<int32_t> m_DeviceEnabled{0};
    std::atomic<int32_t> m_FreezeEvents{0};
    std::atomic<int32_t> m_OutputID{0};
    std::atomic<int32_t> m_ResultCode{0};
    std::atomic<int32_t> m_ResultCodeExtended{0};
    std::atomic<int32_t> m_State{OPOS_S_CLOSED};
    std::atomic<int32_t> m_ServiceObjectVersion{1013005};
    std::atomic<int32_t> m_AutoDisable{0};
    std::atomic<int32_t> m_BinaryConversion{0};
    std::atomic<int32_t> m_CapPowerReporting{0};
    std::atomic<int32_t> m_PowerNotify{0};
    std::atomic<int32_t> m_PowerState{OPOS_PS_UNKNOWN};
    std::atomic<int32_t> m_DecodeData{0};
    std::atomic<int32_t> m_DevType{0};
    std::atomic<int32_t> m_bOpened{0};
    std::atomic<int32_t> m_CommuType{0};
    std::atomic<int32_t> m_ComPort{0};
    std::atomic<int32_t> m_bSetupMode{0};
    // Whether the device sends its Code ID prefix: set when a Code ID command is written
    // (ClaimDevice sends the one matching DecodeData). Read by the receive path when it
    // queues a text scan.
    std::atomic<int32_t> m_bCodeIdPrefix{1};
    const std::string m_ServiceObjectDescription{"Opos Scanner Service Object"};

    // The device texts, copied under the lock.
    std::string DeviceDescription() const;
    std::string DeviceName() const;
    // Open empties both.
    void ClearDeviceTexts();
    // Gives back their memory (the object is going away).
    void ReleaseDeviceTexts();

  private:
    friend struct CScannerCtrlTestAccess;  // sets the texts a device never reports

    mutable plat::CMutex m_csTexts{kRankLeaf, "device texts"};
    std::string m_DeviceDescription{"Scanner"};  // guarded by m_csTexts
    std::string m_DeviceName;                    // guarded by m_csTexts
};

}  // namespace qds::OPOS
