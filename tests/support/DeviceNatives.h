// The KolvexDevice natives that tests linked with Kolvex's sources call directly, as a JVM
// would (the JNI environment is not used by these).
#pragma once

#include <jni.h>

extern "C" {
jlong JNICALL Java_com_jpos_scanner_KolvexDevice_create(JNIEnv*, jclass);
jint JNICALL Java_com_jpos_scanner_KolvexDevice_open(JNIEnv*, jclass, jlong, jint, jint, jint,
                                                     jint);
jint JNICALL Java_com_jpos_scanner_KolvexDevice_close(JNIEnv*, jclass, jlong);
jint JNICALL Java_com_jpos_scanner_KolvexDevice_claimDevice(JNIEnv*, jclass, jlong, jint);
jint JNICALL Java_com_jpos_scanner_KolvexDevice_setPropertyNumber(JNIEnv*, jclass, jlong, jint,
                                                                  jint);
jint JNICALL Java_com_jpos_scanner_KolvexDevice_getPropertyNumber(JNIEnv*, jclass, jlong, jint);
jint JNICALL Java_com_jpos_scanner_KolvexDevice_waitEvent(JNIEnv*, jclass, jlong, jint);
}
