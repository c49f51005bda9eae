// The native methods of com.jpos.scanner.Kolvex: each takes the default service object and
// hands it to the natives' shared code (jni/Natives.h), which traces as these always have.
// Properties travel by their OPOS index through the three generic entry points.
//
// Any Java thread may call; the JNI environment is used only within the call. No C++
// exception leaves an export: each catches at the boundary and returns its neutral result.
#include <jni.h>

#include "jni/JniExport.h"
#include "jni/Natives.h"
#include "trace/TraceLog.h"

using qds::OPOS::CScannerCtrl;
namespace natives = qds::OPOS::natives;

namespace {
// The default device; null only when its construction failed (out of memory).
CScannerCtrl* Default() {
    try {
        return &CScannerCtrl::Instance();
    } catch (...) {
        return nullptr;
    }
}
}  // namespace

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_Kolvex_Open(JNIEnv*, jobject, jint devType,
                                                              jint commuType, jint comPort,
                                                              jint keepDataEvents) {
    CScannerCtrl* ctrl = Default();
    if (ctrl == nullptr) return qds::OPOS::OPOS_E_FAILURE;
    return natives::Open(*ctrl, devType, commuType, comPort, keepDataEvents);
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_Kolvex_Close(JNIEnv*, jobject) {
    CScannerCtrl* ctrl = Default();
    return ctrl == nullptr ? 0 : natives::Close(*ctrl);
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_Kolvex_LoadAddOn(
    JNIEnv* env, jobject, jstring libFile, jstring funcName, jint channel, jint activeValue,
    jint pulseOnScan, jint pulseMs, jint suffix) {
    CScannerCtrl* ctrl = Default();
    if (ctrl == nullptr) return 1;
    return natives::LoadAddOn(env, *ctrl, libFile, funcName, channel, activeValue, pulseOnScan,
                              pulseMs, suffix);
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_Kolvex_ClaimDevice(JNIEnv*, jobject, jint) {
    CScannerCtrl* ctrl = Default();
    return ctrl == nullptr ? qds::OPOS::OPOS_E_FAILURE : natives::ClaimDevice(*ctrl);
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_Kolvex_ClearInput(JNIEnv*, jobject) {
    CScannerCtrl* ctrl = Default();
    return ctrl == nullptr ? qds::OPOS::OPOS_E_FAILURE : natives::ClearInput(*ctrl);
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_Kolvex_DirectIO(JNIEnv*, jobject, jint, jintArray,
                                                                  jobject) {
    try {
        qds::CTraceScope scope("Java_com_jpos_scanner_Kolvex_DirectIO");
    } catch (...) {
    }
    return 0;
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_Kolvex_ReleaseDevice(JNIEnv*, jobject) {
    CScannerCtrl* ctrl = Default();
    return ctrl == nullptr ? qds::OPOS::OPOS_E_FAILURE : natives::ReleaseDevice(*ctrl);
}

KOLVEX_JNI_API void JNICALL Java_com_jpos_scanner_Kolvex_COFreezeEvents(JNIEnv*, jobject,
                                                                        jint freeze) {
    if (CScannerCtrl* ctrl = Default()) natives::FreezeEvents(*ctrl, freeze);
}

KOLVEX_JNI_API jbyteArray JNICALL Java_com_jpos_scanner_Kolvex_GetPropertyString(JNIEnv* env,
                                                                                 jobject,
                                                                                 jint index) {
    CScannerCtrl* ctrl = Default();
    return ctrl == nullptr ? nullptr : natives::GetPropertyString(env, *ctrl, index);
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_Kolvex_SetPropertyNumber(JNIEnv*, jobject,
                                                                           jint index, jint value) {
    CScannerCtrl* ctrl = Default();
    return ctrl == nullptr ? 0 : natives::SetPropertyNumber(*ctrl, index, value);
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_Kolvex_GetPropertyNumber(JNIEnv*, jobject,
                                                                           jint index) {
    CScannerCtrl* ctrl = Default();
    return ctrl == nullptr ? 0 : natives::GetPropertyNumber(*ctrl, index);
}
