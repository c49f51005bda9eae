// The native methods of com.jpos.scanner.KolvexEvents, beside the eleven of
// com.jpos.scanner.Kolvex: the event wait, the connection state and the last failure reason
// of the default service object (jni/Natives.h).
//
// None of them traces: a listener sleeps in waitEvent for as long as nothing happens, and an
// idle listener must leave the trace file alone. No C++ exception leaves an export.
#include <jni.h>

#include "jni/JniExport.h"
#include "jni/Natives.h"

using qds::OPOS::CScannerCtrl;
namespace natives = qds::OPOS::natives;

namespace {
CScannerCtrl* Default() {
    try {
        return &CScannerCtrl::Instance();
    } catch (...) {
        return nullptr;
    }
}
}  // namespace

// Blocks up to timeoutMs (negative: no limit) for the next events; a bit mask of
// EVENT_DATA, EVENT_STATUS and EVENT_CLOSED, 0 after the time-out.
KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_KolvexEvents_waitEvent(JNIEnv*, jobject,
                                                                         jint timeoutMs) {
    CScannerCtrl* ctrl = Default();
    return ctrl == nullptr ? qds::OPOS::EVENT_CLOSED : natives::WaitEvent(*ctrl, timeoutMs);
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_KolvexEvents_connectionState(JNIEnv*, jobject) {
    CScannerCtrl* ctrl = Default();
    return ctrl == nullptr ? qds::OPOS::CONN_UNKNOWN : natives::ConnectionState(*ctrl);
}

// The last failure's reason; "" when there is none. Null only with a pending Java exception.
KOLVEX_JNI_API jstring JNICALL Java_com_jpos_scanner_KolvexEvents_lastReason(JNIEnv* env, jobject) {
    CScannerCtrl* ctrl = Default();
    return ctrl == nullptr ? nullptr : natives::LastReason(env, *ctrl);
}
