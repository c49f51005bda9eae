// The native methods of com.jpos.scanner.KolvexDevice: the natives of Kolvex and KolvexEvents
// for any device, named by its handle (service/Devices.h). Handle 1 is the default device,
// the same object as behind Kolvex. Each call holds its device for the call, so a close on
// another thread frees it only afterwards; a thread in waitEvent wakes with EVENT_CLOSED.
//
// An unknown handle (never given, freed, 0, negative) throws IllegalArgumentException
// "no Kolvex device with handle N" from every native but close, which answers 101. The lines
// a device other than the default traces carry its tag (its port). No C++ exception leaves an
// export.
#include <jni.h>

#include <memory>
#include <string>

#include "jni/JniExport.h"
#include "jni/Natives.h"
#include "service/Devices.h"
#include "trace/TraceLog.h"

using qds::CTraceTag;
using qds::OPOS::CScannerCtrl;
namespace devices = qds::OPOS::devices;
namespace natives = qds::OPOS::natives;

namespace {

// The device of a handle for the duration of a call, and its trace tag; throws the Java
// exception for an unknown handle.
class CDeviceCall {
  public:
    // openingPort: the port an open is about to give the device, its tag for that call.
    CDeviceCall(JNIEnv* env, jlong handle, const std::string* openingPort = nullptr)
        : m_ctrl(Find(handle)) {
        if (m_ctrl == nullptr) {
            Throw(env, handle);
            return;
        }
        std::string tag = m_ctrl->TraceTag();
        if (!tag.empty() && openingPort != nullptr) tag = *openingPort;
        m_tag = std::make_unique<CTraceTag>(std::move(tag));
    }
    CDeviceCall(const CDeviceCall&) = delete;
    CDeviceCall& operator=(const CDeviceCall&) = delete;
    CScannerCtrl* operator->() const { return m_ctrl.get(); }
    CScannerCtrl& operator*() const { return *m_ctrl; }
    explicit operator bool() const { return m_ctrl != nullptr; }

  private:
    static std::shared_ptr<CScannerCtrl> Find(jlong handle) {
        try {
            return devices::Find(static_cast<int64_t>(handle));
        } catch (...) {
            return nullptr;
        }
    }
    static void Throw(JNIEnv* env, jlong handle) {
        if (env == nullptr || env->ExceptionCheck()) return;
        jclass cls = env->FindClass("java/lang/IllegalArgumentException");
        if (cls == nullptr) return;  // the JVM's own exception is pending
        const std::string text = "no Kolvex device with handle " + std::to_string(handle);
        env->ThrowNew(cls, text.c_str());
        env->DeleteLocalRef(cls);
    }

    std::shared_ptr<CScannerCtrl> m_ctrl;
    std::unique_ptr<CTraceTag> m_tag;
};

}  // namespace

KOLVEX_JNI_API jlong JNICALL Java_com_jpos_scanner_KolvexDevice_create(JNIEnv* env, jclass) {
    try {
        return static_cast<jlong>(devices::Create());
    } catch (...) {
        // Out of memory: the handle that was never given is unknown to every later call.
        if (env != nullptr && !env->ExceptionCheck()) {
            if (jclass cls = env->FindClass("java/lang/OutOfMemoryError"))
                env->ThrowNew(cls, "no memory for a Kolvex device");
        }
        return 0;
    }
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_KolvexDevice_open(JNIEnv* env, jclass, jlong h,
                                                                    jint devType, jint commuType,
                                                                    jint comPort,
                                                                    jint keepDataEvents) {
    const std::string port = devices::PortKeyFor(commuType, comPort);
    CDeviceCall d(env, h, &port);
    return d ? natives::Open(*d, devType, commuType, comPort, keepDataEvents)
             : qds::OPOS::OPOS_E_CLOSED;
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_KolvexDevice_close(JNIEnv*, jclass, jlong h) {
    try {
        const int64_t handle = static_cast<int64_t>(h);
        // Out of the table first: from here on the handle is unknown to new calls; calls in
        // progress keep the object until they return.
        std::shared_ptr<CScannerCtrl> ctrl =
            handle == devices::kDefaultHandle ? devices::Find(handle) : devices::Remove(handle);
        if (ctrl == nullptr) return qds::OPOS::OPOS_E_CLOSED;
        CTraceTag tag(ctrl->TraceTag());
        const jint ret = natives::Close(*ctrl);
        // Waiters of a freed device wake for good (a closed device's waits answer at once).
        if (handle != devices::kDefaultHandle) ctrl->m_Events.Closing();
        return ret;
    } catch (...) {
        return qds::OPOS::OPOS_E_FAILURE;
    }
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_KolvexDevice_loadAddOn(
    JNIEnv* env, jclass, jlong h, jstring libFile, jstring funcName, jint channel, jint activeValue,
    jint pulseOnScan, jint pulseMs, jint suffix) {
    CDeviceCall d(env, h);
    return d ? natives::LoadAddOn(env, *d, libFile, funcName, channel, activeValue, pulseOnScan,
                                  pulseMs, suffix)
             : 0;
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_KolvexDevice_claimDevice(JNIEnv* env, jclass,
                                                                           jlong h, jint) {
    CDeviceCall d(env, h);
    return d ? natives::ClaimDevice(*d) : qds::OPOS::OPOS_E_CLOSED;
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_KolvexDevice_clearInput(JNIEnv* env, jclass,
                                                                          jlong h) {
    CDeviceCall d(env, h);
    return d ? natives::ClearInput(*d) : qds::OPOS::OPOS_E_CLOSED;
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_KolvexDevice_releaseDevice(JNIEnv* env, jclass,
                                                                             jlong h) {
    CDeviceCall d(env, h);
    return d ? natives::ReleaseDevice(*d) : qds::OPOS::OPOS_E_CLOSED;
}

KOLVEX_JNI_API void JNICALL Java_com_jpos_scanner_KolvexDevice_freezeEvents(JNIEnv* env, jclass,
                                                                            jlong h, jint freeze) {
    CDeviceCall d(env, h);
    if (d) natives::FreezeEvents(*d, freeze);
}

KOLVEX_JNI_API jbyteArray JNICALL Java_com_jpos_scanner_KolvexDevice_getPropertyString(JNIEnv* env,
                                                                                       jclass,
                                                                                       jlong h,
                                                                                       jint index) {
    CDeviceCall d(env, h);
    return d ? natives::GetPropertyString(env, *d, index) : nullptr;
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_KolvexDevice_setPropertyNumber(JNIEnv* env,
                                                                                 jclass, jlong h,
                                                                                 jint index,
                                                                                 jint value) {
    CDeviceCall d(env, h);
    return d ? natives::SetPropertyNumber(*d, index, value) : 0;
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_KolvexDevice_getPropertyNumber(JNIEnv* env,
                                                                                 jclass, jlong h,
                                                                                 jint index) {
    CDeviceCall d(env, h);
    return d ? natives::GetPropertyNumber(*d, index) : 0;
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_KolvexDevice_waitEvent(JNIEnv* env, jclass,
                                                                         jlong h, jint timeoutMs) {
    CDeviceCall d(env, h);
    return d ? natives::WaitEvent(*d, timeoutMs) : qds::OPOS::EVENT_CLOSED;
}

KOLVEX_JNI_API jint JNICALL Java_com_jpos_scanner_KolvexDevice_connectionState(JNIEnv* env, jclass,
                                                                               jlong h) {
    CDeviceCall d(env, h);
    return d ? natives::ConnectionState(*d) : qds::OPOS::CONN_UNKNOWN;
}

KOLVEX_JNI_API jstring JNICALL Java_com_jpos_scanner_KolvexDevice_lastReason(JNIEnv* env, jclass,
                                                                             jlong h) {
    CDeviceCall d(env, h);
    return d ? natives::LastReason(env, *d) : nullptr;
}
