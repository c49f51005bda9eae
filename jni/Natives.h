// What each native does to one service object: the one code path behind the natives of
// Kolvex and KolvexEvents (the default device) and those of KolvexDevice (any device). Each
// traces as the Kolvex native of the same name always has; none lets a C++ exception out.
#pragma once

#include <jni.h>

#include "service/ScannerCtrl.h"

namespace qds::OPOS::natives {

jint Open(CScannerCtrl& ctrl, jint devType, jint commuType, jint comPort, jint keepDataEvents);
jint Close(CScannerCtrl& ctrl);
jint LoadAddOn(JNIEnv* env, CScannerCtrl& ctrl, jstring libFile, jstring funcName, jint channel,
               jint activeValue, jint pulseOnScan, jint pulseMs, jint suffix);
jint ClaimDevice(CScannerCtrl& ctrl);
jint ClearInput(CScannerCtrl& ctrl);
jint ReleaseDevice(CScannerCtrl& ctrl);
void FreezeEvents(CScannerCtrl& ctrl, jint freeze);
jbyteArray GetPropertyString(JNIEnv* env, CScannerCtrl& ctrl, jint index);
jint SetPropertyNumber(CScannerCtrl& ctrl, jint index, jint value);
jint GetPropertyNumber(CScannerCtrl& ctrl, jint index);

// The extension natives; these never trace (an idle listener leaves the trace file alone).
jint WaitEvent(CScannerCtrl& ctrl, jint timeoutMs);
jint ConnectionState(CScannerCtrl& ctrl);
jstring LastReason(JNIEnv* env, CScannerCtrl& ctrl);

}  // namespace qds::OPOS::natives
