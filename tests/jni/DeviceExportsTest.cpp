// The natives of com.jpos.scanner.KolvexDevice called through a JNI environment of our own, from
// a program that loads the built Kolvex (over the framework test double) at run time, as a JVM
// does: handles, the defined error of a closed, freed or invented handle, the port rule, the
// event wait across a close, and the default device shared with the Kolvex natives.
#include <gtest/gtest.h>
#include <jni.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dynlib.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/time.h"
#include "service/FrameworkExtras.h"
#include "service/ScannerTypes.h"

using namespace qds::OPOS;

namespace {

// --- the environment: the calls the natives make, exceptions recorded per thread ---
struct Thrown {
    std::string cls;
    std::string message;
};
// The last exception thrown on each thread (no thread_local objects: the test threads are the
// platform's own, as in a JVM).
qds::plat::CCriticalSection g_thrownCs;
std::map<uint32_t, Thrown> g_thrown;
const std::string kIllegalArgument = "java/lang/IllegalArgumentException";

jclass JNICALL FindClass(JNIEnv*, const char* name) {
    if (std::string(name) != kIllegalArgument) return nullptr;
    return reinterpret_cast<jclass>(const_cast<std::string*>(&kIllegalArgument));
}
jint JNICALL ThrowNew(JNIEnv*, jclass cls, const char* message) {
    qds::plat::CLock lock(g_thrownCs);
    g_thrown[qds::plat::CurrentThreadId()] = {*reinterpret_cast<std::string*>(cls), message};
    return 0;
}
void ClearThrown() {
    qds::plat::CLock lock(g_thrownCs);
    g_thrown.erase(qds::plat::CurrentThreadId());
}
jboolean JNICALL ExceptionCheck(JNIEnv*) {
    return JNI_FALSE;  // each test call starts without a pending exception
}
void JNICALL DeleteLocalRef(JNIEnv*, jobject) {}
struct ByteArray {
    std::vector<jbyte> bytes;
};
std::vector<std::unique_ptr<ByteArray>> g_arrays;
qds::plat::CCriticalSection g_arraysCs;
jbyteArray JNICALL NewByteArray(JNIEnv*, jsize len) {
    qds::plat::CLock lock(g_arraysCs);
    g_arrays.push_back(std::make_unique<ByteArray>());
    g_arrays.back()->bytes.assign(static_cast<size_t>(len), 0);
    return reinterpret_cast<jbyteArray>(g_arrays.back().get());
}
void JNICALL SetByteArrayRegion(JNIEnv*, jbyteArray a, jsize start, jsize len, const jbyte* buf) {
    std::memcpy(reinterpret_cast<ByteArray*>(a)->bytes.data() + start, buf,
                static_cast<size_t>(len));
}
std::vector<std::unique_ptr<std::u16string>> g_strings;
jstring JNICALL NewString(JNIEnv*, const jchar* chars, jsize len) {
    qds::plat::CLock lock(g_arraysCs);
    g_strings.push_back(std::make_unique<std::u16string>(reinterpret_cast<const char16_t*>(chars),
                                                         static_cast<size_t>(len)));
    return reinterpret_cast<jstring>(g_strings.back().get());
}

JNINativeInterface_ MakeTable() {
    JNINativeInterface_ t;
    std::memset(&t, 0, sizeof t);  // any other call crashes the test
    t.FindClass = &FindClass;
    t.ThrowNew = &ThrowNew;
    t.ExceptionCheck = &ExceptionCheck;
    t.DeleteLocalRef = &DeleteLocalRef;
    t.NewByteArray = &NewByteArray;
    t.SetByteArrayRegion = &SetByteArrayRegion;
    t.NewString = &NewString;
    return t;
}
const JNINativeInterface_ g_table = MakeTable();
JNIEnv* Env() {
    static JNIEnv s_env = [] {
        JNIEnv e{};
        e.functions = &g_table;
        return e;
    }();
    return &s_env;
}
jclass const kClass = reinterpret_cast<jclass>(0x1000);
jobject const kThis = reinterpret_cast<jobject>(0x1000);

std::string ExportName(const char* cls, const char* method, int argBytes) {
    std::string name = std::string("Java_com_jpos_scanner_") + cls + "_" + method;
#if defined(KOLVEX_DECORATED_EXPORTS)
    return "_" + name + "@" + std::to_string(argBytes);
#else
    (void)argBytes;
    return name;
#endif
}

struct Natives {
    qds::plat::LibHandle lib = nullptr;
    jlong(JNICALL* create)(JNIEnv*, jclass) = nullptr;
    jint(JNICALL* open)(JNIEnv*, jclass, jlong, jint, jint, jint, jint) = nullptr;
    jint(JNICALL* close)(JNIEnv*, jclass, jlong) = nullptr;
    jint(JNICALL* loadAddOn)(JNIEnv*, jclass, jlong, jstring, jstring, jint, jint, jint, jint,
                             jint) = nullptr;
    jint(JNICALL* claimDevice)(JNIEnv*, jclass, jlong, jint) = nullptr;
    jint(JNICALL* clearInput)(JNIEnv*, jclass, jlong) = nullptr;
    jint(JNICALL* releaseDevice)(JNIEnv*, jclass, jlong) = nullptr;
    void(JNICALL* freezeEvents)(JNIEnv*, jclass, jlong, jint) = nullptr;
    jbyteArray(JNICALL* getPropertyString)(JNIEnv*, jclass, jlong, jint) = nullptr;
    jint(JNICALL* setPropertyNumber)(JNIEnv*, jclass, jlong, jint, jint) = nullptr;
    jint(JNICALL* getPropertyNumber)(JNIEnv*, jclass, jlong, jint) = nullptr;
    jint(JNICALL* waitEvent)(JNIEnv*, jclass, jlong, jint) = nullptr;
    jint(JNICALL* connectionState)(JNIEnv*, jclass, jlong) = nullptr;
    jstring(JNICALL* lastReason)(JNIEnv*, jclass, jlong) = nullptr;
    // The default device through Kolvex.
    jint(JNICALL* kolvexOpen)(JNIEnv*, jobject, jint, jint, jint, jint) = nullptr;
    jint(JNICALL* kolvexClose)(JNIEnv*, jobject) = nullptr;
    jint(JNICALL* kolvexGetNumber)(JNIEnv*, jobject, jint) = nullptr;
    std::vector<std::string> missing;

    template <typename F>
    void Resolve(F& fn, const char* cls, const char* method, int argBytes) {
        const std::string name = ExportName(cls, method, argBytes);
        fn = reinterpret_cast<F>(qds::plat::GetSymbol(lib, name.c_str()));
        if (fn == nullptr) missing.push_back(name);
    }
};

Natives& N() {
    static Natives n = [] {
        Natives x;
        x.lib = qds::plat::LoadLib(KOLVEX_LIB_FILE);
        if (x.lib == nullptr) return x;
        const char* d = "KolvexDevice";
        x.Resolve(x.create, d, "create", 8);
        x.Resolve(x.open, d, "open", 32);
        x.Resolve(x.close, d, "close", 16);
        x.Resolve(x.loadAddOn, d, "loadAddOn", 44);
        x.Resolve(x.claimDevice, d, "claimDevice", 20);
        x.Resolve(x.clearInput, d, "clearInput", 16);
        x.Resolve(x.releaseDevice, d, "releaseDevice", 16);
        x.Resolve(x.freezeEvents, d, "freezeEvents", 20);
        x.Resolve(x.getPropertyString, d, "getPropertyString", 20);
        x.Resolve(x.setPropertyNumber, d, "setPropertyNumber", 24);
        x.Resolve(x.getPropertyNumber, d, "getPropertyNumber", 20);
        x.Resolve(x.waitEvent, d, "waitEvent", 20);
        x.Resolve(x.connectionState, d, "connectionState", 16);
        x.Resolve(x.lastReason, d, "lastReason", 16);
        x.Resolve(x.kolvexOpen, "Kolvex", "Open", 24);
        x.Resolve(x.kolvexClose, "Kolvex", "Close", 8);
        x.Resolve(x.kolvexGetNumber, "Kolvex", "GetPropertyNumber", 12);
        return x;
    }();
    return n;
}

class DeviceExportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(nullptr, N().lib) << "cannot load " << KOLVEX_LIB_FILE;
        ASSERT_TRUE(N().missing.empty()) << "missing export " << N().missing.front();
        ClearThrown();
    }
    // The exception the last call threw; empty when none.
    static std::string TakeThrown() {
        qds::plat::CLock lock(g_thrownCs);
        auto it = g_thrown.find(qds::plat::CurrentThreadId());
        if (it == g_thrown.end()) return std::string();
        const Thrown t = it->second;
        g_thrown.erase(it);
        return t.cls + ": " + t.message;
    }
};

TEST_F(DeviceExportsTest, HandlesStartAtTwoGrowAndAreNeverGivenTwice) {
    Natives& n = N();
    const jlong a = n.create(Env(), kClass);
    const jlong b = n.create(Env(), kClass);
    EXPECT_GE(a, 2);
    EXPECT_GT(b, a);
    EXPECT_EQ(0, n.close(Env(), kClass, a));
    const jlong c = n.create(Env(), kClass);
    EXPECT_GT(c, b);
    EXPECT_EQ(0, n.close(Env(), kClass, b));
    EXPECT_EQ(0, n.close(Env(), kClass, c));
    EXPECT_EQ("", TakeThrown());
}

// Every native with a handle that was never given, was freed, is 0 or negative: the defined
// error, never a crash.
TEST_F(DeviceExportsTest, AClosedStaleOrInventedHandleGetsTheDefinedError) {
    Natives& n = N();
    const jlong freed = n.create(Env(), kClass);
    ASSERT_EQ(OPOS_SUCCESS, n.open(Env(), kClass, freed, DEV_TYPE2, COMM_SERIAL, 7, 0));
    ASSERT_EQ(0, n.close(Env(), kClass, freed));
    const jlong handles[] = {freed, 0, -1, -freed, 999999, INT64_C(0x7FFFFFFFFFFFFFFF)};
    for (const jlong h : handles) {
        SCOPED_TRACE(h);
        const std::string want =
            "java/lang/IllegalArgumentException: no Kolvex device with handle " + std::to_string(h);
        EXPECT_EQ(OPOS_E_CLOSED, n.close(Env(), kClass, h));
        EXPECT_EQ("", TakeThrown());
        n.open(Env(), kClass, h, DEV_TYPE2, COMM_SERIAL, 7, 0);
        EXPECT_EQ(want, TakeThrown());
        n.loadAddOn(Env(), kClass, h, nullptr, nullptr, 0, 0, 0, 0, 0);
        EXPECT_EQ(want, TakeThrown());
        n.claimDevice(Env(), kClass, h, 0);
        EXPECT_EQ(want, TakeThrown());
        n.clearInput(Env(), kClass, h);
        EXPECT_EQ(want, TakeThrown());
        n.releaseDevice(Env(), kClass, h);
        EXPECT_EQ(want, TakeThrown());
        n.freezeEvents(Env(), kClass, h, 1);
        EXPECT_EQ(want, TakeThrown());
        EXPECT_EQ(nullptr, n.getPropertyString(Env(), kClass, h, PIDX_DeviceDescription));
        EXPECT_EQ(want, TakeThrown());
        n.setPropertyNumber(Env(), kClass, h, PIDX_AutoDisable, 1);
        EXPECT_EQ(want, TakeThrown());
        n.getPropertyNumber(Env(), kClass, h, PIDX_State);
        EXPECT_EQ(want, TakeThrown());
        n.waitEvent(Env(), kClass, h, -1);  // answers at once
        EXPECT_EQ(want, TakeThrown());
        n.connectionState(Env(), kClass, h);
        EXPECT_EQ(want, TakeThrown());
        EXPECT_EQ(nullptr, n.lastReason(Env(), kClass, h));
        EXPECT_EQ(want, TakeThrown());
    }
}

// Handle 1 is the object behind the Kolvex natives: one code path serves both.
TEST_F(DeviceExportsTest, TheDefaultDeviceIsTheOneBehindKolvex) {
    Natives& n = N();
    ASSERT_EQ(OPOS_SUCCESS, n.kolvexOpen(Env(), kThis, DEV_TYPE2, COMM_SERIAL, 5, 0));
    EXPECT_EQ(OPOS_S_IDLE, n.getPropertyNumber(Env(), kClass, 1, PIDX_State));
    EXPECT_EQ(OPOS_E_ILLEGAL, n.open(Env(), kClass, 1, DEV_TYPE2, COMM_SERIAL, 5, 0));
    // Another device on the default's port is refused; on another port it opens.
    const jlong other = n.create(Env(), kClass);
    EXPECT_EQ(OPOS_E_ILLEGAL, n.open(Env(), kClass, other, DEV_TYPE3, COMM_SERIAL, 5, 0));
    EXPECT_EQ(OPOS_S_CLOSED, n.getPropertyNumber(Env(), kClass, other, PIDX_State));
    EXPECT_NE(std::u16string::npos,
              reinterpret_cast<std::u16string*>(n.lastReason(Env(), kClass, other))->find(u"COM5"));
    EXPECT_EQ(OPOS_SUCCESS, n.open(Env(), kClass, other, DEV_TYPE3, COMM_SERIAL, 6, 0));
    // Closing the default through its handle keeps the handle.
    EXPECT_EQ(0, n.close(Env(), kClass, 1));
    EXPECT_EQ(OPOS_S_CLOSED, n.kolvexGetNumber(Env(), kThis, PIDX_State));
    EXPECT_EQ(OPOS_S_CLOSED, n.getPropertyNumber(Env(), kClass, 1, PIDX_State));
    EXPECT_EQ("", TakeThrown());
    // Its port is free again: the default opens there once more.
    EXPECT_EQ(OPOS_SUCCESS, n.kolvexOpen(Env(), kThis, DEV_TYPE2, COMM_SERIAL, 5, 0));
    EXPECT_EQ(OPOS_E_ILLEGAL, n.kolvexOpen(Env(), kThis, DEV_TYPE2, COMM_SERIAL, 6, 0));
    EXPECT_EQ(0, n.kolvexClose(Env(), kThis));
    // The port of a freed device is free.
    EXPECT_EQ(0, n.close(Env(), kClass, other));
    EXPECT_EQ(OPOS_SUCCESS, n.kolvexOpen(Env(), kThis, DEV_TYPE2, COMM_SERIAL, 6, 0));
    EXPECT_EQ(0, n.kolvexClose(Env(), kThis));
}

// UDP and HID: port 0 is the one shared port of the type, each N from 1 to 255 a port of its
// own; an open device's port is refused to a second device, with the port in the reason.
TEST_F(DeviceExportsTest, UdpAndHidDevicesEachHaveTheirPortNumber) {
    Natives& n = N();
    struct Case {
        jint commuType;
        jint port;
        jint want;
        const char16_t* mention;  // in the reason of a refusal
    };
    const Case cases[] = {
        {COMM_UDP, 0, OPOS_SUCCESS, nullptr},       {COMM_UDP, 0, OPOS_E_ILLEGAL, u"udp "},
        {COMM_UDP, 1, OPOS_SUCCESS, nullptr},       {COMM_UDP, 2, OPOS_SUCCESS, nullptr},
        {COMM_UDP, 2, OPOS_E_ILLEGAL, u"udp2 "},    {COMM_HID, 0, OPOS_SUCCESS, nullptr},
        {COMM_HID, 1, OPOS_SUCCESS, nullptr},       {COMM_HID, 1, OPOS_E_ILLEGAL, u"HID1 "},
        {COMM_HID, 255, OPOS_SUCCESS, nullptr},     {COMM_HID, 256, OPOS_E_NOEXIST, u"HID256"},
        {COMM_UDP, 300, OPOS_E_NOEXIST, u"udp300"},
    };
    std::vector<jlong> open;
    for (const Case& c : cases) {
        const jlong h = n.create(Env(), kClass);
        EXPECT_EQ(c.want, n.open(Env(), kClass, h, DEV_TYPE1, c.commuType, c.port, 0))
            << c.commuType << " port " << c.port;
        if (c.mention != nullptr) {
            const auto* reason = reinterpret_cast<std::u16string*>(n.lastReason(Env(), kClass, h));
            EXPECT_NE(std::u16string::npos, reason->find(c.mention))
                << c.commuType << " port " << c.port;
        }
        open.push_back(h);
    }
    for (const jlong h : open) EXPECT_EQ(0, n.close(Env(), kClass, h));
    // The default device keeps what Open always did there: udp and HID take no port.
    EXPECT_EQ(OPOS_SUCCESS, n.open(Env(), kClass, 1, DEV_TYPE1, COMM_HID, 300, 0));
    EXPECT_EQ(0, n.close(Env(), kClass, 1));
    EXPECT_EQ("", TakeThrown());
}

// A thread of the platform's (as a JVM's threads are) that waits without a limit.
struct Waiter {
    static uint32_t Run(void* p) {
        auto* self = static_cast<Waiter*>(p);
        self->started.Set();
        self->bits = N().waitEvent(Env(), kClass, self->handle, -1);
        return 0;
    }
    jlong handle = 0;
    std::atomic<jint> bits{-100};
    qds::plat::CEvent started{true, false};
    qds::plat::CThread thread;
};

// A thread inside waitEvent while another thread closes (and so frees) its device wakes with
// EVENT_CLOSED; later calls with the handle get the defined error.
TEST_F(DeviceExportsTest, AWaiterWakesWithClosedWhenItsDeviceIsClosedAndFreed) {
    Natives& n = N();
    for (const bool claimed : {false, true}) {
        SCOPED_TRACE(claimed ? "claimed" : "opened");
        const jlong h = n.create(Env(), kClass);
        ASSERT_EQ(OPOS_SUCCESS, n.open(Env(), kClass, h, DEV_TYPE2, COMM_HID, 0, 0));
        if (claimed) {
            ASSERT_EQ(OPOS_SUCCESS, n.claimDevice(Env(), kClass, h, 0));
        }
        n.waitEvent(Env(), kClass, h, 0);  // takes the state change of the claim
        Waiter w;
        w.handle = h;
        ASSERT_TRUE(w.thread.Start(&Waiter::Run, &w));
        // The waiter is either asleep or not yet in: both must end with EVENT_CLOSED.
        EXPECT_EQ(qds::plat::WaitResult::Signaled, w.started.Wait(20000));
        EXPECT_EQ(0, n.close(Env(), kClass, h));
        w.thread.Join();
        const jint bits = w.bits.load();
        EXPECT_NE(0, bits & EVENT_CLOSED);
        n.waitEvent(Env(), kClass, h, -1);
        EXPECT_EQ(
            "java/lang/IllegalArgumentException: no Kolvex device with handle " + std::to_string(h),
            TakeThrown());
    }
}

// Calls and closes of many handles from several threads at once: every call either reaches a
// live device or gets the defined error.
TEST_F(DeviceExportsTest, ConcurrentCallsAndClosesNeverCrash) {
    Natives& n = N();
    std::vector<jlong> handles;
    for (int i = 0; i < 16; ++i) {
        handles.push_back(n.create(Env(), kClass));
        ASSERT_EQ(OPOS_SUCCESS,
                  n.open(Env(), kClass, handles.back(), DEV_TYPE2, COMM_SERIAL, 100 + i, 0));
    }
    struct Caller {
        static uint32_t Run(void* p) {
            auto* self = static_cast<Caller*>(p);
            Natives& n = N();
            const std::vector<jlong>& hs = *self->handles;
            for (size_t i = self->first; !self->stop->load(); i = (i + 1) % hs.size()) {
                n.setPropertyNumber(Env(), kClass, hs[i], PIDX_FreezeEvents, 1);
                n.getPropertyNumber(Env(), kClass, hs[i], PIDX_FreezeEvents);
                n.waitEvent(Env(), kClass, hs[i], 0);
            }
            ClearThrown();
            return 0;
        }
        const std::vector<jlong>* handles = nullptr;
        const std::atomic<bool>* stop = nullptr;
        size_t first = 0;
        qds::plat::CThread thread;
    };
    std::atomic<bool> stop{false};
    Caller callers[4];
    for (size_t t = 0; t < 4; ++t) {
        callers[t].handles = &handles;
        callers[t].stop = &stop;
        callers[t].first = t;
        ASSERT_TRUE(callers[t].thread.Start(&Caller::Run, &callers[t]));
    }
    for (const jlong h : handles) EXPECT_EQ(0, n.close(Env(), kClass, h));
    stop = true;
    for (auto& c : callers) c.thread.Join();
    for (const jlong h : handles) EXPECT_EQ(OPOS_E_CLOSED, n.close(Env(), kClass, h));
}

}  // namespace
