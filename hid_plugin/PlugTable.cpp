#include "hid_plugin/PlugTable.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <memory>
#include <string>

#include "hid_plugin/HidDiscovery.h"
#include "hid_plugin/HidPosDevice.h"

using qds::hid::HidPosDevice;

namespace {

constexpr wchar_t kDescription[] = L"Usb hid-pos communicate";
constexpr uint32_t kDescriptionChars = sizeof(kDescription) / sizeof(kDescription[0]);
static_assert(kDescriptionChars == 24, "the description with its terminator");

HidPosDevice* AsDevice(void* handle) {
    return static_cast<HidPosDevice*>(handle);
}

// Why the calling thread's last open or reopen gave no handle (PlugOpenFailure). Plain data,
// so that nothing needs tearing down when a thread or the library goes away.
constexpr size_t kFailureChars = 512;
thread_local int32_t t_failureKind = 0;
thread_local wchar_t t_failure[kFailureChars];

void NoteFailure(int32_t kind, const std::wstring& text) {
    t_failureKind = kind;
    const size_t n = std::min(text.size(), kFailureChars - 1);
    std::wmemcpy(t_failure, text.data(), n);
    t_failure[n] = L'\0';
}
void ClearFailure() {
    t_failureKind = 0;
    t_failure[0] = L'\0';
}

// Opens the chosen path into a device object, noting why when it cannot.
HidPosDevice* OpenPath(const wchar_t* path, const wchar_t* serial) {
    std::wstring failure;
    std::unique_ptr<qds::hid::IHidReportDevice> device =
        qds::hid::OpenHidReportDevice(path, &failure);
    if (!device) {
        NoteFailure(PLUG_FAILURE_OPEN,
                    failure.empty() ? std::wstring(path) + L": not opened" : failure);
        return nullptr;
    }
    HidPosDevice* opened = HidPosDevice::Create(std::move(device), path, serial);
    if (opened == nullptr)
        NoteFailure(PLUG_FAILURE_OPEN,
                    std::wstring(path) + L": closed again at once, or its reader could not start");
    return opened;
}

}  // namespace

// No C++ exception may leave a table function. Every body that can throw (discovery, memory,
// the device object's calls) catches everything: an exception counts as a bad argument, a null
// handle for PlugOpen, 0 for PlugClose. The argument checks, PlugGetDesc, PlugGetStatus and
// PlugReserved cannot throw.
extern "C" {

int32_t KX_CDECL PlugGetDesc(wchar_t* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return PLUG_E_ARGUMENT;
    if (size < kDescriptionChars) return PLUG_E_BUFFER;
    std::wmemcpy(buffer, kDescription, kDescriptionChars);
    return PLUG_OK;
}

void* KX_CDECL PlugOpen(const wchar_t* params) {
    ClearFailure();
    try {
        wchar_t path[qds::hid::kDevicePathChars];
        std::wstring failure;
        if (!qds::hid::ChooseDevicePath(params, path, qds::plat::ListHidInterfacePaths,
                                        qds::plat::HidSerialNumber, &failure)) {
            NoteFailure(PLUG_FAILURE_NOT_FOUND, failure);
            return nullptr;
        }
        const std::wstring serial = qds::plat::HidSerialNumber(path);
        return OpenPath(path, serial.c_str());
    } catch (...) {
        return nullptr;
    }
}

int32_t KX_CDECL PlugReopen(void* lost, void** reopened) {
    if (lost == nullptr || reopened == nullptr) return PLUG_E_ARGUMENT;
    *reopened = nullptr;
    ClearFailure();
    try {
        HidPosDevice::CallGuard guard(AsDevice(lost));
        const HidPosDevice* old = AsDevice(lost);
        // Only the device the handle had, and only while discovery lists it: a node name that
        // now belongs to another scanner is not taken.
        wchar_t path[qds::hid::kDevicePathChars];
        if (qds::hid::FindSameDevice(old->Path(), old->Serial(), path))
            *reopened = OpenPath(path, old->Serial());
        else
            NoteFailure(
                PLUG_FAILURE_NOT_FOUND,
                std::wstring(L"the scanner this channel had is not listed: ") + old->Path() +
                    (old->Serial()[0] != L'\0' ? std::wstring(L", serial number ") + old->Serial()
                                               : std::wstring()));
        return PLUG_REOPEN_DONE;
    } catch (...) {
        *reopened = nullptr;
        return PLUG_E_ARGUMENT;
    }
}

int32_t KX_CDECL PlugClose(void* handle) {
    try {
        HidPosDevice::Destroy(AsDevice(handle));
    } catch (...) {
    }
    return PLUG_OK;
}

int32_t KX_CDECL PlugGetStatus(void* handle) {
    if (handle == nullptr) return PLUG_E_ARGUMENT;
    HidPosDevice::CallGuard guard(AsDevice(handle));
    return AsDevice(handle)->DeviceValid() ? PLUG_STATUS_OPEN : PLUG_STATUS_CLOSED;
}

int32_t KX_CDECL PlugRead(void* handle, uint8_t* buffer, uint32_t length, uint32_t timeoutMs) {
    if (handle == nullptr || buffer == nullptr) return PLUG_E_ARGUMENT;
    try {
        // The count comes back as a signed 32-bit result, so one read moves at most INT32_MAX.
        if (length > static_cast<uint32_t>(INT32_MAX)) length = INT32_MAX;
        HidPosDevice::CallGuard guard(AsDevice(handle));
        return AsDevice(handle)->ReadWithTimeout(buffer, length, timeoutMs);
    } catch (...) {
        return PLUG_E_ARGUMENT;
    }
}

int32_t KX_CDECL PlugWrite(void* handle, const uint8_t* data, uint32_t length) {
    // A length the signed result cannot report back is a bad argument.
    if (handle == nullptr || data == nullptr || length == 0 ||
        length > static_cast<uint32_t>(INT32_MAX))
        return PLUG_E_ARGUMENT;
    try {
        HidPosDevice::CallGuard guard(AsDevice(handle));
        return AsDevice(handle)->WriteReports(data, length);
    } catch (...) {
        return PLUG_E_ARGUMENT;
    }
}

int32_t KX_CDECL PlugClear(void* handle) {
    if (handle == nullptr) return PLUG_E_ARGUMENT;
    try {
        HidPosDevice* device = AsDevice(handle);
        HidPosDevice::CallGuard guard(device);
        if (!device->DeviceValid()) return PLUG_E_CLOSED;
        device->Clear();
        return PLUG_OK;
    } catch (...) {
        return PLUG_E_ARGUMENT;
    }
}

int32_t KX_CDECL PlugOpenFailure(wchar_t* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return PLUG_E_ARGUMENT;
    const size_t n = std::min<size_t>(std::wcslen(t_failure), size - 1);
    std::wmemcpy(buffer, t_failure, n);
    buffer[n] = L'\0';
    return t_failureKind;
}

int32_t KX_CDECL PlugReserved(void) {
    return PLUG_OK;
}

}  // extern "C"

namespace qds::hid {

int32_t FillPlugDllFuns(PlugDllFuns* table) {
    if (table == nullptr) return PLUG_E_ARGUMENT;
    table->size = sizeof(PlugDllFuns);
    table->PlugGetDesc = PlugGetDesc;
    table->PlugOpen = PlugOpen;
    table->PlugClose = PlugClose;
    table->PlugReserved4 = PlugReserved;
    table->PlugGetStatus = PlugGetStatus;
    table->PlugRead = PlugRead;
    table->PlugWrite = PlugWrite;
    table->PlugClear = PlugClear;
    table->PlugReserved9 = reinterpret_cast<PlugReservedFn>(
        reinterpret_cast<void (*)(void)>(PlugReopen));  // the slot's type is nominal
    table->PlugReserved10 =
        reinterpret_cast<PlugReservedFn>(reinterpret_cast<void (*)(void)>(PlugOpenFailure));
    table->PlugReserved11 = PlugReserved;
    table->PlugReserved12 = PlugReserved;
    return PLUG_OK;
}

}  // namespace qds::hid
