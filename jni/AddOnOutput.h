// The add-on output hook: a function in a library that the application names, called to set
// or pulse an output of a device type 1 scanner.
#pragma once

#include <cstdint>

#include "platform/dynlib.h"
#include "platform/export.h"
#include "platform/sync.h"
#include "service/Locks.h"

namespace qds::OPOS {

// stdcall on 32-bit Windows: the callee removes its three 32-bit arguments.
typedef int32_t(KX_STDCALL* PFN_ADDON_OUTPUT)(uint32_t channelWord, uint32_t channel,
                                              uint32_t level);

struct AddOnOutput {
    plat::LibHandle hModule = nullptr;
    int32_t Channel = 0;
    int32_t ActiveValue = 0;
    PFN_ADDON_OUTPUT pfnOutput = nullptr;
    int32_t PulseOnScan = 0;
    int32_t PulseMs = 50;
};

constexpr int32_t kDefaultPulseMs = 50;

// The add-on output of one service object: the record and the one lock that guards it
// (service/Locks.h: a leaf). The lock is held only while the record is read or replaced; the
// function is called with a copy, outside the lock, so a pulse never blocks Load for its whole
// pause. Modules are never freed while the hook lives, so a copied function stays callable.
class CAddOnHook {
  public:
    CAddOnHook() = default;
    ~CAddOnHook() { Unload(); }
    CAddOnHook(const CAddOnHook&) = delete;
    CAddOnHook& operator=(const CAddOnHook&) = delete;

    // Loads the library and looks the function up. An earlier module stays loaded; a library
    // that does not load leaves the hook inactive with the earlier settings.
    void Load(const char* libFile, const char* funcName, int32_t channel, int32_t activeValue,
              int32_t pulseOnScan, int32_t pulseMs);
    // Sets the output to its active level, waits PulseMs and sets it off. False while
    // inactive.
    bool Pulse(uint32_t word) const;
    // Sets the output to its active level only. False while inactive.
    bool Set(uint32_t word) const;
    // A copy of the record.
    AddOnOutput Record() const;
    // Frees the module loaded last (the object is going away).
    void Unload();

  private:
    mutable plat::CMutex m_csAddOn{kRankLeaf, "m_csAddOn"};
    AddOnOutput m_AddOn;  // guarded by m_csAddOn
};

}  // namespace qds::OPOS
