// The platform layer as the component sees it: BSTR, byte SAFEARRAY,
// counters, locks, the wide formatter, text conversion and the last error.
#include <gtest/gtest.h>

#include <platform.h>

#include <string>
#include <thread>
#include <vector>

#if defined(PELK_TEST_HOOKS)
#include <faults.h>
#endif

namespace {

// Prefills the buffer with '#' so that a write past the limit shows as a changed character, and a
// missing terminator cannot be hidden by a zero that was already there. The result is built from
// the returned count, so the tests compare the count and the text at once.
std::u16string format(const WCHAR *fmt, ...) {
    WCHAR buffer[PELK_FORMAT_BUFFER_CHARS + 8];
    for (WCHAR &c : buffer) c = u'#';
    va_list args;
    va_start(args, fmt);
    const int n = wvsprintfW(buffer, fmt, args);
    va_end(args);
    // The formatter never touches anything past its 1024 characters.
    for (int i = PELK_FORMAT_BUFFER_CHARS; i < PELK_FORMAT_BUFFER_CHARS + 8; ++i)
        EXPECT_EQ(buffer[i], u'#');
    EXPECT_GE(n, 0);
    EXPECT_EQ(buffer[n], 0);
    return std::u16string(buffer, n < 0 ? 0 : n);
}

TEST(Bstr, HoldsLengthCharactersAndTerminator) {
    // The zero in second place makes sure the length comes from the argument: a search for a
    // terminator would stop after one character.
    const WCHAR text[] = {u'a', 0, u'\u00e9', u'z'};
    BSTR b = SysAllocStringLen(text, 4);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 4u);
    std::uint32_t prefix;
    // The length is stored in the four bytes before the pointer the caller holds. Four characters
    // of two bytes give 8.
    std::memcpy(&prefix, reinterpret_cast<unsigned char *>(b) - 4, 4);
    EXPECT_EQ(prefix, 8u);  // the byte length
    EXPECT_EQ(std::u16string(b, 4), std::u16string(text, 4));
    EXPECT_EQ(b[4], 0);
    SysFreeString(b);

    // A null source still allocates. Three characters are asked for and four compared, because the
    // terminator must be zero as well.
    BSTR blank = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(std::u16string(blank, 4), std::u16string(4, u'\0'));
    SysFreeString(blank);

    BSTR whole = SysAllocString(u"line");
    EXPECT_EQ(SysStringLen(whole), 4u);
    SysFreeString(whole);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    // 0x80000000 characters of two bytes make 2^32 bytes, one more than the 32-bit length prefix
    // can hold. The request must be refused before the source is copied, as the literal holds only
    // its terminator.
    EXPECT_EQ(SysAllocStringLen(u"", 0x80000000u), nullptr);
}

TEST(SafeArray, ByteVectorShapeAndLocking) {
    SAFEARRAY *a = SafeArrayCreateVector(VT_UI1, 0, 1000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->cDims, 1);
    EXPECT_EQ(a->cbElements, 1u);
    EXPECT_EQ(a->cLocks, 0u);
    LONG lower = -1, upper = -1;
    EXPECT_EQ(SafeArrayGetLBound(a, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 999);
    // Dimensions are numbered from 1 and a vector has just one, so 2 is out of range.
    EXPECT_EQ(SafeArrayGetUBound(a, 2, &upper), DISP_E_BADINDEX);

    void *data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    ASSERT_EQ(data, a->pvData);
    const auto *p = static_cast<const std::uint8_t *>(data);
    EXPECT_EQ(std::count(p, p + 1000, 0), 1000);  // created zeroed
    EXPECT_EQ(a->cLocks, 1u);
    // A locked array cannot be destroyed.
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    // The single lock was given back on the line before; another unlock finds the count at zero
    // and must fail instead of going below it.
    EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);

    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
    EXPECT_EQ(SafeArrayCreateVector(8 /* BSTR elements */, 0, 4), nullptr);

    // No elements is still a valid array: it keeps its lower bound of 5 and is destroyed like any
    // other.
    SAFEARRAY *empty = SafeArrayCreateVector(VT_UI1, 5, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SafeArrayGetLBound(empty, 1, &lower), S_OK);
    EXPECT_EQ(lower, 5);
    EXPECT_EQ(empty->rgsabound[0].cElements, 0u);
    EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
}

TEST(Interlocked, CountsExactlyAcrossThreads) {
    LONG volatile value = 0;
    // Increment and decrement return the new value, while both exchange calls return the old one,
    // whether or not anything was stored.
    EXPECT_EQ(InterlockedIncrement(&value), 1);
    EXPECT_EQ(InterlockedDecrement(&value), 0);
    EXPECT_EQ(InterlockedDecrement(&value), -1);
    EXPECT_EQ(InterlockedCompareExchange(&value, 5, 0), -1);  // no match: unchanged
    EXPECT_EQ(InterlockedCompareExchange(&value, 5, -1), -1);
    // Sets the counter back to 0, which the thread totals below rely on.
    EXPECT_EQ(InterlockedExchange(&value, 0), 5);

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Each thread adds 20000 and takes away 1 for each odd i, 10000 times, so it leaves
            // 10000 behind. A lost update in any of the eight threads would change the total of
            // 80000.
            for (int i = 0; i < 20000; ++i) {
                InterlockedIncrement(&value);
                if (i % 2) InterlockedDecrement(&value);
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(value, 8 * 10000);
}

TEST(CriticalSection, RecursiveAndExclusive) {
    CRITICAL_SECTION section;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 0));
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);  // the owner may enter again
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);

    // An ordinary variable on purpose: only the section orders the increments, so a failure to
    // exclude could lose some of the 4 * 10000.
    long long shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterCriticalSection(&section);
                ++shared;
                LeaveCriticalSection(&section);
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(shared, 40000);
    DeleteCriticalSection(&section);
}

TEST(WideFormatter, CatalogueConversions) {
    EXPECT_EQ(format(u"DecoderImpl.Decode"), u"DecoderImpl.Decode");
    EXPECT_EQ(format(u"init_get_info: %d", 4), u"init_get_info: 4");
    EXPECT_EQ(format(u"%d|%d|%d", -7, 0, 2147483647), u"-7|0|2147483647");
    // The lowest int has no positive counterpart in 32 bits, so its digits cannot be had by
    // negating it as an int.
    EXPECT_EQ(format(u"%d", static_cast<int>(0x80000000u)), u"-2147483648");
    // The width is a minimum: 5 is padded to 05 while 100 keeps its three digits. The doubled
    // percent sign prints one.
    EXPECT_EQ(format(u"Progress: %02d%%", 0), u"Progress: 00%");
    EXPECT_EQ(format(u"Progress: %02d%%", 5), u"Progress: 05%");
    EXPECT_EQ(format(u"Progress: %02d%%", 100), u"Progress: 100%");
    // The sign counts towards the width and comes before the zeros, which leaves two places for
    // digits.
    EXPECT_EQ(format(u"%03d", -5), u"-05");
    EXPECT_EQ(format(u"[%4d][%-4d]", 42, 42), u"[  42][42  ]");
    EXPECT_EQ(format(u"%u %x %X", 4000000000u, 255u, 255u), u"4000000000 ff FF");
    EXPECT_EQ(format(u"a: %s.", u"wide \u00e9"), u"a: wide \u00e9.");
    EXPECT_EQ(format(u"%s", static_cast<const WCHAR *>(nullptr)), u"(null)");
    EXPECT_EQ(format(u"%c%c", u'o', u'k'), u"ok");
    EXPECT_EQ(format(u"100%"), u"100");  // a lone '%' at the end is dropped
}

TEST(WideFormatter, CutsLongLinesAt1023Characters) {
    std::u16string long_text(3000, u'x');
    // "head " takes 5 characters and 1018 of the x's fill the rest up to 1023, leaving one place
    // for the terminator. The tail is lost.
    const std::u16string line = format(u"head %s tail", long_text.c_str());
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.substr(0, 5), u"head ");
    EXPECT_EQ(format(u""), u"");

    WCHAR buffer[4];
    va_list none{};
    // A null format gives a negative result, which a caller can tell from the 0 of an empty line.
    EXPECT_LT(wvsprintfW(buffer, nullptr, none), 0);
}

TEST(TextConversion, Utf8ToUtf16) {
    WCHAR out[16];
    // "é" (2 bytes) and U+1F600 (4 bytes, a surrogate pair) with the terminator.
    const char text[] = "a\xC3\xA9\xF0\x9F\x98\x80";
    // A length of -1 takes in the terminator: one unit each for a, é and the zero, and two for the
    // surrogate pair, make 5. With no output area the call only counts.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 5);
    // The same text with its length given: 1 + 2 + 4 bytes and the terminator are 8.
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 8, out, 16), 5);
    EXPECT_EQ(std::u16string(out, 5), std::u16string(u"a\u00e9\U0001F600", 5));
    EXPECT_EQ(out[4], 0);

    // Malformed bytes: a lone continuation, a truncated sequence, an overlong
    // form and an encoded surrogate each become U+FFFD per byte consumed.
    const char bad[] = {'\x80', 'b', '\xC3', '\xC0', '\xAF', '\xED', '\xA0', '\x80'};
    // The units add up as 1 for 0x80, 1 for b, 1 for the cut-off 0xC3, 2 for 0xC0 0xAF and 3 for
    // the surrogate, 8 in all.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, bad, 8, out, 16), 8);
    EXPECT_EQ(out[0], 0xFFFD);
    EXPECT_EQ(out[1], u'b');
    EXPECT_EQ(out[2], 0xFFFD);

    SetLastError(0);
    // Eight characters and the terminator need 9 units, and only 4 are offered.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "too long", -1, out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 3, out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "x", 0, out, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "x", 1, out, 4), 0);
}

TEST(LastError, IsPerThread) {
    SetLastError(122);
    // Starts at 1 so that the 0 expected later must have come from the new thread. The join ends
    // that thread before the value is read.
    DWORD seen = 1;
    std::thread([&] { seen = GetLastError(); }).join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), 122u);
    SetLastError(0);
}

TEST(Module, HandleOfThisModule) {
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
    void *block = CoTaskMemAlloc(64);
    ASSERT_NE(block, nullptr);
    CoTaskMemFree(block);
}

#if defined(PELK_TEST_HOOKS)
TEST(FaultHooks, PassThenFailThenRecover) {
    // The two numbers are the calls let through and the calls that then fail: the first allocation
    // works, the next two return null, and the fourth works again.
    pelk_platform::arm_fault(PELK_FAULT_BSTR_ALLOC, 1, 2);
    BSTR first = SysAllocStringLen(u"a", 1);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(SysAllocStringLen(u"a", 1), nullptr);
    EXPECT_EQ(SysAllocStringLen(u"a", 1), nullptr);
    BSTR after = SysAllocStringLen(u"a", 1);
    EXPECT_NE(after, nullptr);
    SysFreeString(first);
    SysFreeString(after);

    struct point_case {
        pelk_fault_point point;
        std::function<bool()> fails;
    };
    const point_case cases[] = {
        {PELK_FAULT_TASK_ALLOC, [] { return CoTaskMemAlloc(8) == nullptr; }},
        {PELK_FAULT_SAFEARRAY_CREATE, [] { return SafeArrayCreateVector(VT_UI1, 0, 8) == nullptr; }},
        {PELK_FAULT_LOCK_INIT,
         [] {
             CRITICAL_SECTION s;
             // Cleared first, so the code checked afterwards can only come from the failed call.
             // The section is not deleted, since it was never set up.
             SetLastError(0);
             return !InitializeCriticalSectionAndSpinCount(&s, 0) &&
                    GetLastError() == ERROR_NOT_ENOUGH_MEMORY;
         }},
        {PELK_FAULT_TEXT_CONVERSION,
         [] {
             WCHAR out[8];
             return MultiByteToWideChar(CP_ACP, 0, "ab", 3, out, 8) == 0 &&
                    GetLastError() == ERROR_INSUFFICIENT_BUFFER;
         }},
    };
    for (const auto &c : cases) {
        // Armed for exactly one failure right before the call that uses it up, so no case affects
        // the next.
        pelk_platform::arm_fault(c.point, 0, 1);
        EXPECT_TRUE(c.fails()) << "point " << c.point;
    }

    SAFEARRAY *a = SafeArrayCreateVector(VT_UI1, 0, 8);
    pelk_platform::arm_fault(PELK_FAULT_SAFEARRAY_ACCESS, 0, 1);
    // A non-null start value shows that a failed access clears the output. The lock count must
    // stay 0 too, or the destroy below would be refused.
    void *data = reinterpret_cast<void *>(1);
    EXPECT_TRUE(FAILED(SafeArrayAccessData(a, &data)));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(a->cLocks, 0u);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
    pelk_platform::clear_faults();
}
#endif

}  // namespace
