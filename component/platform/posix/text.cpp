// The bounded wide formatter and UTF-8 to UTF-16 conversion.
#include <cstring>

#include "../platform.h"
#include "../faults.h"

namespace {

// Appends to a buffer of PELK_FORMAT_BUFFER_CHARS, keeping room for the
// terminator; characters past the end are dropped.
class line_writer {
public:
    explicit line_writer(LPWSTR buffer) : buffer_(buffer) {}
    void put(WCHAR c) {
        // length_ stops at 1023, the last index, which finish needs for the terminator.
        if (length_ < PELK_FORMAT_BUFFER_CHARS - 1) buffer_[length_++] = c;
    }
    void put_padded(const WCHAR *text, int text_length, int width, bool left, WCHAR pad) {
        // A zero pad goes after the sign.
        if (pad == u'0' && !left && text_length > 0 && text[0] == u'-') {
            // For -5 with width 4 and a zero pad, the sign goes out first, width falls to 3, two
            // zeros follow and then the 5, giving -005.
            put(u'-');
            ++text;
            --text_length;
            --width;
        }
        if (!left)
            for (int i = text_length; i < width; ++i) put(pad);
        for (int i = 0; i < text_length; ++i) put(text[i]);
        if (left)
            for (int i = text_length; i < width; ++i) put(u' ');
    }
    int finish() {
        buffer_[length_] = 0;
        return length_;
    }

private:
    LPWSTR buffer_;
    int length_ = 0;
};

// Collects the digits least significant first and then reverses them. The do loop gives 0 its one
// digit. The result gets no terminator; callers use the returned count, at most 10 in base 10 and
// 8 in base 16.
int format_unsigned(std::uint32_t value, unsigned base, bool upper, WCHAR *digits) {
    WCHAR reversed[16];
    int n = 0;
    do {
        const unsigned d = value % base;
        reversed[n++] = static_cast<WCHAR>(d < 10 ? u'0' + d : (upper ? u'A' : u'a') + d - 10);
        value /= base;
    } while (value != 0);
    for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
    return n;
}

}  // namespace

int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list arguments) {
    if (buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    line_writer out(buffer);
    if (format == nullptr) {
        // Leaves an empty string, so the buffer is terminated even on this failure.
        out.finish();
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    for (const WCHAR *p = format; *p != 0; ++p) {
        if (*p != u'%') {
            out.put(*p);
            continue;
        }
        ++p;
        bool left = false;
        WCHAR pad = u' ';
        for (; *p == u'-' || *p == u'0'; ++p) {
            if (*p == u'-') left = true;
            else pad = u'0';
        }
        // Left alignment overrides the zero flag, whichever order the two flags came in.
        if (left) pad = u' ';
        int width = 0;
        for (; *p >= u'0' && *p <= u'9'; ++p) {
            // Digits past the limit are consumed but ignored. The width stays at or below 10239,
            // so it cannot overflow and the padding loops stay short.
            if (width < PELK_FORMAT_BUFFER_CHARS) width = width * 10 + (*p - u'0');
        }
        if (*p == u'l' || *p == u'h') ++p;  // size prefixes: every integer is 32-bit
        WCHAR digits[16];
        switch (*p) {
        case u'd':
        case u'i': {
            const int value = va_arg(arguments, int);
            // Negating as unsigned also works for the lowest int: 0 - 0x80000000 is 0x80000000, or
            // 2147483648, where -value would overflow.
            const std::uint32_t magnitude =
                value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
            WCHAR text[17];
            int n = 0;
            if (value < 0) text[n++] = u'-';
            n += format_unsigned(magnitude, 10, false, text + n);
            out.put_padded(text, n, width, left, pad);
            break;
        }
        case u'u':
        case u'x':
        case u'X': {
            const unsigned value = va_arg(arguments, unsigned);
            const int n = format_unsigned(value, *p == u'u' ? 10 : 16, *p == u'X', digits);
            out.put_padded(digits, n, width, left, pad);
            break;
        }
        case u'c': {
            // A wide character is promoted to int when passed as a variable argument.
            const WCHAR c = static_cast<WCHAR>(va_arg(arguments, int));
            out.put_padded(&c, 1, width, left, u' ');
            break;
        }
        case u's': {
            const WCHAR *text = va_arg(arguments, const WCHAR *);
            if (text == nullptr) text = u"(null)";
            int n = 0;
            while (text[n] != 0 && n < PELK_FORMAT_BUFFER_CHARS) ++n;
            out.put_padded(text, n, width, left, u' ');
            break;
        }
        case 0:  // a lone '%' at the end
            // Returning here keeps the loop's ++p from stepping past the terminator.
            return out.finish();
        default:  // "%%" and unknown conversions give the character itself
            out.put(*p);
            break;
        }
    }
    return out.finish();
}

namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[0..available); malformed input gives
// U+FFFD and consumes one byte.
char32_t next_code_point(const unsigned char *text, int available, int &consumed) {
    const unsigned char lead = text[0];
    consumed = 1;
    if (lead < 0x80) return lead;
    int extra;
    char32_t value;
    // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 only values past
    // 0x10FFFF, so no branch accepts them as leads.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        value = lead & 0x07;
    } else {
        return replacement;
    }
    // Checked before the loop, which reads up to text[extra].
    if (available < 1 + extra) return replacement;
    for (int i = 1; i <= extra; ++i) {
        if ((text[i] & 0xC0) != 0x80) return replacement;
        // Each byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (text[i] & 0x3F);
    }
    const char32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    // Refuses overlong forms, such as E0 80 80 for 0, as well as surrogates and values past the
    // Unicode range.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return replacement;
    }
    consumed = 1 + extra;
    return value;
}

}  // namespace

// Runs the decoder twice over the same bytes, first to count the units and then to write them, so
// nothing is written unless the whole result fits.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCCH text, int text_bytes, LPWSTR target,
                        int target_chars) {
    if ((code_page != CP_ACP && code_page != CP_UTF8) || flags != 0 || text == nullptr ||
        text_bytes == 0 || text_bytes < -1 || target_chars < 0 ||
        (target_chars > 0 && target == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (text_bytes == -1) {
        // With -1 the terminator is converted and counted too; with an explicit length no
        // terminator is added.
        const std::size_t length = std::strlen(text) + 1;
        if (length > 0x7FFFFFFF) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        text_bytes = static_cast<int>(length);
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    // First pass: the number of UTF-16 units.
    long long needed = 0;
    for (int i = 0; i < text_bytes;) {
        int consumed;
        needed += next_code_point(bytes + i, text_bytes - i, consumed) > 0xFFFF ? 2 : 1;
        i += consumed;
    }
    // A sequence never yields more units than it has bytes, so the count fits an int. The size
    // query returns before the fault point, so only real conversions use up its calls.
    if (target_chars == 0) return static_cast<int>(needed);
    if (needed > target_chars || pelk_platform::fault_now(PELK_FAULT_TEXT_CONVERSION)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    int written = 0;
    for (int i = 0; i < text_bytes;) {
        int consumed;
        const char32_t c = next_code_point(bytes + i, text_bytes - i, consumed);
        i += consumed;
        if (c > 0xFFFF) {
            // A surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper part 0x3D gives 0xD83D
            // and whose lower ten bits 0x200 give 0xDE00.
            target[written++] = static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10));
            target[written++] = static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            target[written++] = static_cast<WCHAR>(c);
        }
    }
    return written;
}
