// The add-on output hook: a function in a library that the application names, called to
// set or pulse an output of a device type 1 scanner. The record and its lock are CAddOnHook's
// (jni/AddOnOutput.h).
#include "platform/dynlib.h"
#include "platform/time.h"
#include "service/ScannerCtrl.h"

namespace qds::OPOS {

namespace {
// Channel and ActiveValue reach the function as their low byte only: a Channel of 0x1203 is passed
// as 3, and an ActiveValue of -1 as 0xFF.
constexpr uint32_t kLowByte = 0xFFu;
constexpr uint32_t kLevelOff = 0;

// A record is live only with both a module and a function. A library that loads but lacks the
// symbol leaves the function null, and Unload clears the module, so both leave the hook inactive.
bool Active(const AddOnOutput& r) {
    return r.hModule != nullptr && r.pfnOutput != nullptr;
}
}  // namespace

void CAddOnHook::Load(const char* libFile, const char* funcName, int32_t channel,
                      int32_t activeValue, int32_t pulseOnScan, int32_t pulseMs) {
    // An earlier module stays loaded: a pulse on another thread may still be using it.
    const plat::LibHandle module = plat::LoadLib(libFile);
    PFN_ADDON_OUTPUT fn = nullptr;
    if (module != nullptr)
        fn = reinterpret_cast<PFN_ADDON_OUTPUT>(plat::GetSymbol(module, funcName));

    // A failed load still stores its null module, so the earlier function and settings stay in the
    // record but Active turns false.
    plat::CLock lock(m_csAddOn);
    m_AddOn.hModule = module;
    if (module == nullptr) return;
    m_AddOn.pfnOutput = fn;
    m_AddOn.Channel = channel;
    m_AddOn.ActiveValue = activeValue;
    m_AddOn.PulseOnScan = pulseOnScan;
    // A zero or negative pulseMs becomes kDefaultPulseMs (50).
    m_AddOn.PulseMs = pulseMs > 0 ? pulseMs : kDefaultPulseMs;
}

AddOnOutput CAddOnHook::Record() const {
    plat::CLock lock(m_csAddOn);
    return m_AddOn;
}

// Works on a copy, so the lock is not held through the sleep, and a Load during the pause does not
// change this pulse. With ActiveValue 1 and PulseMs 50, the function gets level 1, then after 50
// ms level 0.
bool CAddOnHook::Pulse(uint32_t word) const {
    const AddOnOutput r = Record();
    if (!Active(r)) return false;
    const uint32_t channel = static_cast<uint32_t>(r.Channel) & kLowByte;
    r.pfnOutput(word, channel, static_cast<uint32_t>(r.ActiveValue) & kLowByte);
    plat::SleepMs(static_cast<uint32_t>(r.PulseMs));
    r.pfnOutput(word, channel, kLevelOff);
    return true;
}

bool CAddOnHook::Set(uint32_t word) const {
    const AddOnOutput r = Record();
    if (!Active(r)) return false;
    r.pfnOutput(word, static_cast<uint32_t>(r.Channel) & kLowByte,
                static_cast<uint32_t>(r.ActiveValue) & kLowByte);
    return true;
}

// The handle is taken out under the lock and freed outside it. Only the module recorded last is
// freed.
void CAddOnHook::Unload() {
    plat::LibHandle module;
    {
        plat::CLock lock(m_csAddOn);
        module = m_AddOn.hModule;
        m_AddOn.hModule = nullptr;
    }
    if (module != nullptr) plat::FreeLib(module);
}

void CScannerCtrl::LoadAddOn(const char* libFile, const char* funcName, int32_t channel,
                             int32_t activeValue, int32_t pulseOnScan, int32_t pulseMs,
                             int32_t suffix) {
    // The suffix flag is stored even when a name is null. A null name leaves the hook as it was.
    m_bSuffix = suffix != 0 ? 1 : 0;
    if (libFile == nullptr || funcName == nullptr) return;
    m_AddOn.Load(libFile, funcName, channel, activeValue, pulseOnScan, pulseMs);
}

bool CScannerCtrl::AddOnPulse(uint32_t word) {
    return m_AddOn.Pulse(word);
}

bool CScannerCtrl::AddOnSet(uint32_t word) {
    return m_AddOn.Set(word);
}

uint32_t CScannerCtrl::ChannelWord() const {
    // Starts at 0, so 0 is returned whenever TryChannelWord leaves it unchanged.
    uint32_t word = 0;
    m_Channel.TryChannelWord(word);
    return word;
}

}  // namespace qds::OPOS
