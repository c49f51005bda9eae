// The natives' work on one service object (jni/Natives.h).
#include "jni/Natives.h"

#include <climits>
#include <string>
#include <vector>

#include "service/Devices.h"
#include "trace/TraceLog.h"

namespace qds::OPOS::natives {

namespace {

// A Java string's modified UTF-8 text for the duration of a scope. Once a conversion has
// failed (an exception is pending) no further conversion is attempted.
class CUtfText {
  public:
    // With allowed false, a null env or a null string, nothing is converted and Get returns null.
    CUtfText(JNIEnv* env, jstring str, bool allowed) : m_env(env), m_str(str) {
        if (allowed && env != nullptr && str != nullptr)
            m_text = env->GetStringUTFChars(str, nullptr);
    }
    ~CUtfText() {
        // Releases only text that was actually obtained.
        if (m_text != nullptr) m_env->ReleaseStringUTFChars(m_str, m_text);
    }
    CUtfText(const CUtfText&) = delete;
    CUtfText& operator=(const CUtfText&) = delete;
    const char* Get() const { return m_text; }

  private:
    JNIEnv* m_env;
    jstring m_str;
    const char* m_text = nullptr;
};

// UTF-8 to UTF-16, each malformed sequence becoming U+FFFD: the reason comes from the OS and
// the framework, and NewStringUTF would take only well-formed modified UTF-8.
std::vector<jchar> Utf16(const std::string& text) {
    std::vector<jchar> out;
    // Each input byte yields at most one UTF-16 unit (a four-byte sequence gives two), so the size
    // in bytes is enough.
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(text[i]);
        int more = 0;
        uint32_t cp = 0;
        uint32_t least = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b < 0xE0) {
            more = 1;
            cp = b & 0x1Fu;
            least = 0x80;
        } else if (b >= 0xE0 && b < 0xF0) {
            more = 2;
            cp = b & 0x0Fu;
            least = 0x800;
        } else if (b >= 0xF0 && b < 0xF5) {
            more = 3;
            cp = b & 0x07u;
            least = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        // Reads at most `more` continuation bytes, stopping at the first byte that is not of the
        // form 10xxxxxx, or at the end of the text.
        for (; j < n && j <= i + static_cast<size_t>(more); ++j) {
            const auto c = static_cast<unsigned char>(text[j]);
            if ((c & 0xC0) != 0x80) break;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Rejects truncated, overlong, out-of-range and surrogate sequences. E0 80 80 decodes to
        // 0, below 0x800. ED A0 80 decodes to 0xD800. E2 82 followed by 'A' stops at 'A', giving
        // one U+FFFD, and decoding resumes at 'A'.
        if (j != i + 1 + static_cast<size_t>(more) || cp < least || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp < 0xE000)) {
            out.push_back(0xFFFD);
            // Skips the bytes already examined, always at least one, so the loop advances.
            i = j > i + 1 ? j : i + 1;
            continue;
        }
        // U+1F600: 0x1F600 - 0x10000 = 0xF600, high unit 0xD800 + 0x3D = 0xD83D, low unit 0xDC00 +
        // 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<jchar>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<jchar>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<jchar>(cp));
        }
        i = j;
    }
    return out;
}

}  // namespace

jint Open(CScannerCtrl& ctrl, jint devType, jint commuType, jint comPort, jint keepDataEvents) {
    try {
        CTraceScope scope("Java_com_jpos_scanner_Kolvex_Open");
        const int32_t ret = devices::Open(ctrl, devType, commuType, comPort, keepDataEvents > 0);
        // Cleared after every Open, whether it was refused or not.
        ctrl.m_pJniEvents = nullptr;
        // The service's own result, so that a refused Open is visible to the caller.
        return ret;
    } catch (...) {
        return OPOS_E_FAILURE;
    }
}

jint Close(CScannerCtrl& ctrl) {
    try {
        CTraceScope scope("Java_com_jpos_scanner_Kolvex_Close");
        ctrl.Close();
    } catch (...) {
    }
    // Answers 0 even when the service's Close throws.
    return 0;
}

jint LoadAddOn(JNIEnv* env, CScannerCtrl& ctrl, jstring libFile, jstring funcName, jint channel,
               jint activeValue, jint pulseOnScan, jint pulseMs, jint suffix) {
    try {
        CTraceScope scope("Java_com_jpos_scanner_Kolvex_LoadAddOn");
        CUtfText lib(env, libFile, true);
        // With libFile null, lib.Get() is null and ctrl.LoadAddOn only sets the suffix flag.
        CUtfText func(env, funcName, libFile == nullptr || lib.Get() != nullptr);
        ctrl.LoadAddOn(lib.Get(), func.Get(), channel, activeValue, pulseOnScan, pulseMs, suffix);
    } catch (...) {
    }
    // Answers 1 whatever happened, including a failed conversion or load.
    return 1;
}

jint ClaimDevice(CScannerCtrl& ctrl) {
    try {
        CTraceScope scope("Java_com_jpos_scanner_Kolvex_ClaimDevice");
        return ctrl.ClaimDevice();
    } catch (...) {
        return OPOS_E_FAILURE;
    }
}

jint ClearInput(CScannerCtrl& ctrl) {
    try {
        CTraceScope scope("Java_com_jpos_scanner_Kolvex_ClearInput");
        return ctrl.ClearInput();
    } catch (...) {
        return OPOS_E_FAILURE;
    }
}

jint ReleaseDevice(CScannerCtrl& ctrl) {
    try {
        CTraceScope scope("Java_com_jpos_scanner_Kolvex_ReleaseDevice");
        return ctrl.Release();
    } catch (...) {
        return OPOS_E_FAILURE;
    }
}

void FreezeEvents(CScannerCtrl& ctrl, jint freeze) {
    try {
        CTraceScope scope("Java_com_jpos_scanner_Kolvex_COFreezeEvents", freeze);
        ctrl.SetFreezeEvents(freeze);
    } catch (...) {
    }
}

jbyteArray GetPropertyString(JNIEnv* env, CScannerCtrl& ctrl, jint index) {
    try {
        CTraceScope scope("Java_com_jpos_scanner_Kolvex_GetPropertyString", index);
        if (env == nullptr) return nullptr;
        // A copy taken under the data lock: a delivery on another thread cannot tear it.
        std::string text;
        ctrl.GetPropertyString(index, text);
        // NewByteArray takes a 32-bit jsize, so text longer than INT_MAX gives null.
        if (text.size() > static_cast<size_t>(INT_MAX)) return nullptr;
        const jsize len = static_cast<jsize>(text.size());
        // On failure the JVM's exception (OutOfMemoryError) is left pending for the caller.
        jbyteArray array = env->NewByteArray(len);
        if (array == nullptr) return nullptr;
        // Empty text gives an empty array, with no copy.
        if (len > 0)
            env->SetByteArrayRegion(array, 0, len, reinterpret_cast<const jbyte*>(text.data()));
        return array;
    } catch (...) {
        return nullptr;
    }
}

jint SetPropertyNumber(CScannerCtrl& ctrl, jint index, jint value) {
    try {
        CTraceScope scope("Java_com_jpos_scanner_Kolvex_SetPropertyNumber", index);
        ctrl.SetPropertyNumber(index, value);
    } catch (...) {
    }
    // Answers 0 whether or not the set succeeded.
    return 0;
}

jint GetPropertyNumber(CScannerCtrl& ctrl, jint index) {
    try {
        CTraceScope scope("Java_com_jpos_scanner_Kolvex_GetPropertyNumber", index);
        return ctrl.GetPropertyNumber(index);
    } catch (...) {
        return 0;
    }
}

jint WaitEvent(CScannerCtrl& ctrl, jint timeoutMs) {
    try {
        return ctrl.m_Events.Wait(timeoutMs);
    } catch (...) {
        // An exception answers EVENT_CLOSED, the same answer the exports give when there is no
        // device.
        return EVENT_CLOSED;
    }
}

jint ConnectionState(CScannerCtrl& ctrl) {
    try {
        return ctrl.m_Events.State();
    } catch (...) {
        return CONN_UNKNOWN;
    }
}

jstring LastReason(JNIEnv* env, CScannerCtrl& ctrl) {
    try {
        if (env == nullptr) return nullptr;
        const std::vector<jchar> text = Utf16(ctrl.m_Events.Reason());
        // An empty vector's data() may be null, so an empty reason passes this local character
        // with length 0 and yields "".
        const jchar none = 0;
        return env->NewString(text.empty() ? &none : text.data(), static_cast<jsize>(text.size()));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace qds::OPOS::natives
