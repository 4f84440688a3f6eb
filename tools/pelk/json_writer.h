// A small JSON writer for pelk's --json output: objects, arrays, strings
// (any bytes: valid UTF-8 kept, control characters escaped, bytes that are
// not UTF-8 replaced by U+FFFD), integers, decimals (null when not finite),
// booleans and null, indented two spaces a level.
#ifndef PELK_JSON_WRITER_H
#define PELK_JSON_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace pelk {

// The JSON text of a string, quotes included.
std::string json_quoted(const std::string &text);

class JsonWriter {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The name of the next member of an object.
    JsonWriter &key(const std::string &name);

    void value(const std::string &text);
    void value(const char *text) { value(std::string(text)); }
    void value(bool b);
    void value(double d);
    void value(std::uint64_t n);
    void value(std::int64_t n);
    void value(unsigned n) { value(std::uint64_t{n}); }
    void value(int n) { value(std::int64_t{n}); }
    void null();
    // A list of strings as an array.
    void value(const std::vector<std::string> &texts);

    // The text so far (whole once every object and array is closed), with a
    // new line at the end.
    std::string text() const { return out_ + "\n"; }

private:
    void before_value();
    void open(char bracket);
    void close(char bracket);

    std::string out_;
    std::vector<bool> first_;  // per open level: no member written yet
    bool after_key_ = false;
};

}  // namespace pelk

#endif  // PELK_JSON_WRITER_H
