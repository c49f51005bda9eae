// How the JNI entry points are exported. The Windows i686 build exports the stdcall-decorated
// names through Kolvex.def; the other builds export the plain JNI names. The build sets
// KOLVEX_JNI_DEF_EXPORTS accordingly.
#pragma once

#include <jni.h>

#if defined(KOLVEX_JNI_DEF_EXPORTS)
#define KOLVEX_JNI_API extern "C"
#else
#define KOLVEX_JNI_API extern "C" JNIEXPORT
#endif
