/*
 * Turns the text of --skip and --until into a range of samples in two steps. Parsing needs no
 * stream: it stores a time as whole seconds and nanoseconds, or a sample number, and reports
 * errors as returned text. Resolving comes later, once the sample rate and length are known, and
 * throws Failure for a range that would be empty. Arithmetic on user input saturates at the
 * largest 64-bit value, so a huge number lands past the end instead of wrapping to a small one.
 */
#include "time_range.h"

#include <algorithm>
#include <limits>

#include "report.h"

namespace pelk {
namespace {

constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

// Testing against most - b keeps the check itself from overflowing.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > most - b ? most : a + b; }
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) { return b && a > most / b ? most : a * b; }

const char *const syntax =
    " is not a time: give seconds (12.5), minutes and seconds (1:02.5), hours, minutes and seconds (1:02:03.5) "
    "or a sample number (123456s)";

// Digits only, at least one; saturates.
bool parse_digits(const std::string &text, std::uint64_t &value) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = saturating_add(saturating_mul(value, 10), std::uint64_t(c - '0'));
    }
    return true;
}

}  // namespace

std::uint64_t Position::sample_at(std::uint32_t rate) const {
    if (in_samples) return samples;
    // nanos * rate < 10^9 * 2^32 fits in 64 bits.
    return saturating_add(saturating_mul(seconds, rate), std::uint64_t{nanos} * rate / 1000000000u);
}

std::string parse_position(const std::string &text, Position &out) {
    Position p;
    p.given = true;
    p.text = text;
    const std::string quoted = "'" + text + "'";
    // A lone "s" has no digits before it, so it goes on to the time parser and is refused there.
    if (text.size() > 1 && text.back() == 's') {
        p.in_samples = true;
        if (!parse_digits(text.substr(0, text.size() - 1), p.samples)) return quoted + syntax;
        out = p;
        return "";
    }
    // [[hours:]minutes:]seconds[.fraction]
    const std::size_t point = text.find('.');
    // ".5" is half a second.
    const std::string whole = point == 0 ? std::string("0") : text.substr(0, point);
    if (point != std::string::npos) {
        const std::string fraction = text.substr(point + 1);
        std::uint64_t digits = 0;
        if (fraction.empty() || !parse_digits(fraction, digits)) return quoted + syntax;
        if (fraction.size() > 9) return quoted + " has more than 9 digits after the point";
        p.nanos = static_cast<std::uint32_t>(digits);
        // Scales the digits to nanoseconds: "5" is multiplied by ten eight times and gives
        // 500000000, while "05" gives 50000000.
        for (std::size_t n = fraction.size(); n < 9; ++n) p.nanos *= 10;
    }
    std::uint64_t fields[3] = {0, 0, 0};
    unsigned count = 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = whole.find(':', from);
        // Checked before the next field is stored: in 1:2:3:4 the fourth round stops here instead
        // of writing past the array.
        if (count == 3) return quoted + syntax;
        if (!parse_digits(whole.substr(from, colon == std::string::npos ? std::string::npos : colon - from),
                          fields[count++]))
            return quoted + syntax;
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    // In 1:02.5 and 1:02:03.5 the seconds (and the minutes after hours) are
    // under 60; the first field may be as large as needed.
    if (count > 1 && fields[count - 1] >= 60) return quoted + ": the seconds after a colon must be under 60";
    if (count == 3 && fields[1] >= 60) return quoted + ": the minutes after the hours must be under 60";
    std::uint64_t seconds = 0;
    // Each further field moves the sum up by a factor of 60: 1:02:03 goes 1, 62, 3723.
    for (unsigned i = 0; i < count; ++i) seconds = saturating_add(saturating_mul(seconds, i ? 60 : 1), fields[i]);
    p.seconds = seconds;
    // out is assigned only on success; a refused text leaves it untouched.
    out = p;
    return "";
}

std::string parse_until(const std::string &text, TimeRange &range) {
    range.until_is_length = !text.empty() && text[0] == '+';
    range.until_from_end = !text.empty() && text[0] == '-';
    const std::string body = range.until_is_length || range.until_from_end ? text.substr(1) : text;
    std::string error = parse_position(body, range.until);
    // Keeps the sign for later messages, since parse_position saw only the body.
    range.until.text = text;
    // The message quotes what was written, "+" included.
    if (!error.empty()) error.replace(0, body.size() + 2, "'" + text + "'");
    return error;
}

SampleRange resolve_range(const TimeRange &range, std::uint64_t sample_count, std::uint32_t rate) {
    SampleRange r{0, sample_count};
    const auto length_text = [&] {
        return format_time(rate ? double(sample_count) / rate : 0.0) + " long, " + counted(sample_count, "sample");
    };
    if (range.start.given) {
        r.first = range.start.sample_at(rate);
        // Start 0 is let through even for an empty stream, where it equals the sample count.
        if (r.first > 0 && r.first >= sample_count)
            throw Failure("--skip " + range.start.text + " is past the end of the stream (" + length_text() + ")");
    }
    if (range.until.given) {
        const std::uint64_t at = range.until.sample_at(rate);
        // A length longer than the stream is clamped, giving end 0 instead of wrapping below zero;
        // the check below then refuses it.
        const std::uint64_t end = range.until_is_length ? saturating_add(r.first, at)
                                  : range.until_from_end ? sample_count - std::min(at, sample_count)
                                                         : at;
        if (end <= r.first)
            throw Failure("--until " + range.until.text + " is not after the start" +
                          (range.start.given ? " (--skip " + range.start.text + ")" : std::string()));
        if (end < r.end) r.end = end;
    }
    return r;
}

}  // namespace pelk
