// com.jpos.scanner.KolvexDevice.raiseThreadPriority: raises the calling Java thread the way
// the framework raises its receive thread (platform/thread_priority.h), for the threads that
// wait for scan events: the second wake-up between a label's last byte and the application.
//
// Never throws and never fails the caller: whatever the OS refuses is said in the answer,
// which is also traced once per call at level 5. No C++ exception leaves the export.
#include <jni.h>

#include <string>

#include "jni/JniExport.h"
#include "platform/thread_priority.h"
#include "trace/TraceLog.h"

KOLVEX_JNI_API jstring JNICALL Java_com_jpos_scanner_KolvexDevice_raiseThreadPriority(JNIEnv* env,
                                                                                      jclass) {
    std::string how;
    try {
        how = qds::plat::RaiseThreadPriority();
    } catch (...) {
        how = "left as it was: out of memory";
    }
    try {
        qds::CTraceLog::Instance().Write(qds::level::debug, "Kolvex: event thread priority: %s",
                                         how.c_str());
    } catch (...) {
        // the trace never fails its caller
    }
    // Null only with the JVM's own exception pending (out of memory).
    return env->NewStringUTF(how.c_str());
}
