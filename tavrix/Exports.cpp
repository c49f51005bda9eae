// The five exports, and our extras: thin wrappers over the operations in Api.cpp.
#include "framework/Tavrix.h"
#include "framework/TavrixExt.h"
#include "tavrix/Api.h"
#include "tavrix/LastError.h"
#include "tavrix/Settings.h"

extern "C" {

// Open ignores flag; a null type fails with the reason "unknown type (null)", and any failure
// returns null with its reason set through SetLastReason.
TVX_API TVX_HANDLE KX_STDCALL tvx_open(const wchar_t* type, const wchar_t* params, int32_t flag) {
    return qds::tvx::Open(type, params, flag);
}

// The reserved argument is ignored; a null or unknown handle gives -1.
TVX_API int32_t KX_STDCALL tvx_register_notify(TVX_HANDLE handle, int32_t reserved,
                                               TVX_NOTIFY callback, void* context) {
    return qds::tvx::RegisterNotify(handle, reserved, callback, context);
}

// A negative length, or null data with a positive length, gives -1; length 0 gives 0 once the
// handle is found; a negative timeout becomes 0.
TVX_API int32_t KX_STDCALL tvx_write(TVX_HANDLE handle, const uint8_t* data, int32_t length,
                                     int32_t timeoutMs) {
    return qds::tvx::Write(handle, data, length, timeoutMs);
}

TVX_API int32_t KX_STDCALL tvx_clear(TVX_HANDLE handle) {
    return qds::tvx::Clear(handle);
}

// Returns -1 on the channel's receive thread, as from its callback, since Stop joins that thread;
// a null handle gives 0.
TVX_API int32_t KX_STDCALL tvx_close(TVX_HANDLE handle) {
    return qds::tvx::Close(handle);
}

TVX_API int32_t KX_STDCALL tvx_last_error(char* buffer, int32_t size) {
    return qds::tvx::CopyLastReason(buffer, size);
}

// A callback set while the device is away is called once with TVX_STATUS_LOST before this returns.
TVX_API int32_t KX_STDCALL tvx_register_status(TVX_HANDLE handle, TVX_STATUS_NOTIFY callback,
                                               void* context) {
    return qds::tvx::RegisterStatus(handle, callback, context);
}

TVX_API int32_t KX_STDCALL tvx_describe(const wchar_t* type, const wchar_t* params, char* buffer,
                                        int32_t size) {
    return qds::tvx::Describe(type, params, buffer, size);
}

}  // extern "C"
