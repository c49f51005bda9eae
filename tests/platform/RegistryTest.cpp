// Registry reads through the platform layer, with values set by the test writer: the .reg
// file on POSIX, the real registry on Windows (Wine in CI).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/registry.h"
#include "platform/registry_testing.h"

namespace {

using namespace qds::plat;
using qds::plat::testing::CScopedRegistry;

// kKey lies below kTop, the key m_reg is given in both views. That is why DeleteKey(kTop) removes
// kKey as well.
const char* const kTop = "SOFTWARE\\KolvexTest";
const char* const kKey = "SOFTWARE\\KolvexTest\\Values";

// Puts a zero byte after each character. For ASCII input this gives UTF-16LE bytes: "ab" becomes
// 'a',0,'b',0.
std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Every test runs twice, once with the 32-bit registry view and once with the 64-bit view.
class Registry : public ::testing::TestWithParam<RegView> {
  protected:
    // Each test writes values through m_reg and reads them back through the platform calls.
    CScopedRegistry m_reg{{{RegView::View32, kTop}, {RegView::View64, kTop}}};
    RegView View() const { return GetParam(); }
};

// Closes the handle on every way out, including the early return of a failed ASSERT. A handle
// still nullptr is not closed.
struct KeyGuard {
    RegHandle h = nullptr;
    ~KeyGuard() {
        if (h != nullptr) RegClose(h);
    }
};

TEST_P(Registry, ValuesReadBackAsWindowsGivesThem) {
    ASSERT_TRUE(m_reg.SetString(View(), kKey, "Text", "abc"));
    ASSERT_TRUE(m_reg.SetDword(View(), kKey, "Number", 0x01020304u));
    KeyGuard key;
    ASSERT_TRUE(RegOpen(RegRootLocalMachine(), kKey, View(), &key.h));

    // buffer is the size passed in and size the size expected back; on failure that is the size
    // needed. Example: "abc" with its NUL needs 4 bytes, so buffer 3 fails and reports 4. Wide it
    // needs 8, so buffer 7 fails. 0x01020304 reads back as bytes 04 03 02 01 in both forms.
    // "NUMBER" and "text" show names match without regard to case.
    const struct {
        const char* name;
        bool wide;
        uint32_t buffer;
        bool ok;
        uint32_t size;
        std::string bytes;
        uint32_t type;
    } cases[] = {
        {"Text", false, 16, true, 4, std::string("abc\0", 4), kRegSz},
        {"Text", false, 4, true, 4, std::string("abc\0", 4), kRegSz},
        {"Text", false, 3, false, 4, "", kRegSz},
        {"Text", true, 16, true, 8, Utf16(std::string("abc\0", 4)), kRegSz},
        {"Text", true, 7, false, 8, "", kRegSz},
        {"Number", false, 4, true, 4, "\x04\x03\x02\x01", kRegDword},
        {"Number", true, 4, true, 4, "\x04\x03\x02\x01", kRegDword},
        {"Number", true, 3, false, 4, "", kRegDword},
        {"NUMBER", true, 4, true, 4, "\x04\x03\x02\x01", kRegDword},
        {"text", false, 16, true, 4, std::string("abc\0", 4), kRegSz},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.wide ? " wide " : " 8-bit ") +
                     std::to_string(c.buffer));
        char buf[32];
        // The 0x55 fill lets the last check see that nothing was written past the reported size.
        std::memset(buf, 0x55, sizeof buf);
        uint32_t size = c.buffer;
        uint32_t type = 0;
        const bool ok = c.wide ? RegQueryW(key.h, c.name, buf, &size, &type)
                               : RegQueryA(key.h, c.name, buf, &size, &type);
        // ASSERT stops the case before its bytes are checked when success itself is wrong.
        ASSERT_EQ(ok, c.ok);
        EXPECT_EQ(size, c.size);
        if (c.ok) {
            EXPECT_EQ(std::string(buf, size), c.bytes);
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(static_cast<unsigned char>(buf[size]), 0x55u);  // nothing past the data
        }
    }
}

TEST_P(Registry, SizeQueryWithoutBufferReportsTheSize) {
    ASSERT_TRUE(m_reg.SetString(View(), kKey, "Text", "hello"));
    KeyGuard key;
    ASSERT_TRUE(RegOpen(RegRootLocalMachine(), kKey, View(), &key.h));
    uint32_t size = 0;
    // A null buffer asks only for the size: 6 is "hello" plus NUL, and the wide query gives 12,
    // two bytes for each of the 6 units.
    ASSERT_TRUE(RegQueryA(key.h, "Text", nullptr, &size, nullptr));
    EXPECT_EQ(size, 6u);
    size = 0;
    ASSERT_TRUE(RegQueryW(key.h, "Text", nullptr, &size, nullptr));
    EXPECT_EQ(size, 12u);
}

TEST_P(Registry, MissingThingsAreNotFound) {
    ASSERT_TRUE(m_reg.SetDword(View(), kKey, "Number", 1));
    KeyGuard key;
    EXPECT_FALSE(RegOpen(RegRootLocalMachine(), "SOFTWARE\\KolvexTest\\Nope", View(), &key.h));
    // A failed open leaves the handle nullptr, so KeyGuard does not close it.
    EXPECT_EQ(key.h, nullptr);
    ASSERT_TRUE(RegOpen(RegRootLocalMachine(), kKey, View(), &key.h));
    char buf[8];
    uint32_t size = sizeof buf;
    EXPECT_FALSE(RegQueryA(key.h, "Absent", buf, &size, nullptr));
    size = sizeof buf;
    EXPECT_FALSE(RegQueryW(key.h, "Absent", buf, &size, nullptr));
    size = sizeof buf;
    // A null key handle fails, and so does a null size pointer on the next line.
    EXPECT_FALSE(RegQueryA(nullptr, "Number", buf, &size, nullptr));
    EXPECT_FALSE(RegQueryA(key.h, "Number", buf, nullptr, nullptr));
    RegClose(nullptr);  // harmless
}

TEST_P(Registry, KeysOpenCaseInsensitivelyAndBelowAnOpenedKey) {
    ASSERT_TRUE(m_reg.SetDword(View(), kKey, "Number", 7));
    KeyGuard parent, child, upper;
    // kTop holds no values; it exists only as the parent of kKey. Still, it opens, and the
    // lower-case "values" opens below it.
    ASSERT_TRUE(RegOpen(RegRootLocalMachine(), kTop, View(), &parent.h));  // only implied
    ASSERT_TRUE(RegOpen(parent.h, "values", View(), &child.h));
    ASSERT_TRUE(RegOpen(RegRootLocalMachine(), "software\\KOLVEXTEST\\VALUES", View(), &upper.h));
    for (RegHandle h : {child.h, upper.h}) {
        int32_t v = 0;
        uint32_t size = sizeof v;
        ASSERT_TRUE(RegQueryW(h, "Number", &v, &size, nullptr));
        EXPECT_EQ(v, 7);
    }
}

TEST_P(Registry, DeletedValuesAndKeysAreGone) {
    ASSERT_TRUE(m_reg.SetDword(View(), kKey, "A", 1));
    ASSERT_TRUE(m_reg.SetDword(View(), kKey, "B", 2));
    // A second SetDword of "B" replaces the value; the read below gets 3.
    ASSERT_TRUE(m_reg.SetDword(View(), kKey, "B", 3));  // replaced
    ASSERT_TRUE(m_reg.DeleteValue(View(), kKey, "A"));
    // Deleting a value that is already gone still succeeds.
    ASSERT_TRUE(m_reg.DeleteValue(View(), kKey, "A"));  // already gone: fine
    {
        KeyGuard key;
        ASSERT_TRUE(RegOpen(RegRootLocalMachine(), kKey, View(), &key.h));
        int32_t v = 0;
        uint32_t size = sizeof v;
        EXPECT_FALSE(RegQueryW(key.h, "A", &v, &size, nullptr));
        size = sizeof v;
        ASSERT_TRUE(RegQueryW(key.h, "B", &v, &size, nullptr));
        EXPECT_EQ(v, 3);
    }
    ASSERT_TRUE(m_reg.DeleteKey(View(), kTop));
    KeyGuard key;
    EXPECT_FALSE(RegOpen(RegRootLocalMachine(), kKey, View(), &key.h));
    EXPECT_FALSE(RegOpen(RegRootLocalMachine(), kTop, View(), &key.h));
}

// Paths in the registry (the trace file, the plug-in) may name folders outside the ANSI code
// page: RegQueryText gives them back as UTF-8, whole.
TEST_P(Registry, TextReadsBackAsUtf8WhateverTheCodePage) {
    // "C:\kassa_Кассир\trace.log"
    const std::string path =
        "C:\\kassa_\xD0\x9A\xD0\xB0\xD1\x81\xD1\x81\xD0\xB8\xD1\x80\\trace.log";
    ASSERT_TRUE(m_reg.SetString(View(), kKey, "Path", path));
    ASSERT_TRUE(m_reg.SetString(View(), kKey, "Ascii", "abc"));
    ASSERT_TRUE(m_reg.SetDword(View(), kKey, "Number", 7));
    KeyGuard key;
    ASSERT_TRUE(RegOpen(RegRootLocalMachine(), kKey, View(), &key.h));
    std::string text;
    uint32_t type = 0;
    // tooLong starts true so that the check below shows the call really sets it to false on
    // success.
    bool tooLong = true;
    ASSERT_TRUE(RegQueryText(key.h, "Path", 64, &text, &type, &tooLong));
    EXPECT_EQ(text, path);
    EXPECT_EQ(type, kRegSz);
    EXPECT_FALSE(tooLong);
    ASSERT_TRUE(RegQueryText(key.h, "Ascii", 4, &text, &type));  // exactly fits with its NUL
    EXPECT_EQ(text, "abc");
    // The limit counts the NUL: 4 fits "abc", while 3 fails with tooLong set. A missing value also
    // fails, but with tooLong false, which tells the two failures apart.
    EXPECT_FALSE(RegQueryText(key.h, "Ascii", 3, &text, &type, &tooLong));
    EXPECT_TRUE(tooLong);
    EXPECT_FALSE(RegQueryText(key.h, "Absent", 64, &text, &type, &tooLong));
    EXPECT_FALSE(tooLong);
    // A DWORD value still succeeds and reports its type as kRegDword; its text is not checked.
    ASSERT_TRUE(RegQueryText(key.h, "Number", 64, &text, &type));
    EXPECT_EQ(type, kRegDword);
}

INSTANTIATE_TEST_SUITE_P(Views, Registry, ::testing::Values(RegView::View32, RegView::View64),
                         [](const ::testing::TestParamInfo<RegView>& i) {
                             return i.param == RegView::View32 ? std::string("View32")
                                                               : std::string("View64");
                         });

}  // namespace
