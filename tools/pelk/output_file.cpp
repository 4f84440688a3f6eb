/*
 * Gathers small sequential writes in memory and hands them to the destination the constructor
 * chose, a stream or a placed file. Positioned reads and writes flush first, so that the
 * destination already holds the bytes they refer to. An output still unfinished at destruction is
 * aborted.
 */
#include "output_file.h"

#include <cerrno>

#include "os/files.h"
#include "paths.h"
#include "placed_file.h"
#include "report.h"
#include "stream_output.h"

namespace pelk {
namespace {

// Writes smaller than this gather in the buffer.
constexpr std::size_t buffer_size = 1u << 18;

}  // namespace

OutputFile::OutputFile(const std::string &path, bool force, bool need_rewrite, const os::FileStatus *input)
    : name_(display_name(path, true)), done_(false), written_(0) {
    buffer_.reserve(buffer_size);
    int stream = -1;
    if (path == "-") {
        stream = os::standard_output;
    } else if (os::open_stream_target(path, stream) && stream < 0) {
        // The path was taken for a stream but gave no descriptor, so this fails here and does not
        // fall through to a placed file.
        throw Failure("cannot open " + name_ + ": " + system_error_text(errno));
    }
    if (stream >= 0)
        to_ = std::make_unique<StreamOutput>(stream, name_, need_rewrite, input);
    else
        to_ = std::make_unique<PlacedFile>(path, name_, force, input, nullptr);
}

OutputFile::OutputFile(const std::string &path, const os::FileStatus &original, Rewrite)
    : name_(display_name(path, true)), done_(false), written_(0) {
    buffer_.reserve(buffer_size);
    to_ = std::make_unique<PlacedFile>(path, name_, true, nullptr, &original);
}

OutputFile::~OutputFile() {
    if (!done_) abort();
}

void OutputFile::expect_size(std::uint64_t bytes) { to_->expect_size(bytes); }

void OutputFile::flush() {
    if (buffer_.empty()) return;
    to_->append(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void OutputFile::write(const void *data, std::size_t size) {
    const auto *p = static_cast<const std::uint8_t *>(data);
    // Flushing first keeps the bytes in order and the buffer from growing: with a capacity of
    // 262144, 262000 held and 200 new make 262200, so the 262000 go out.
    if (buffer_.size() + size > buffer_.capacity()) flush();
    // The buffer is empty whenever this branch is taken, so a large block can skip it without
    // overtaking earlier bytes.
    if (size >= buffer_.capacity())
        to_->append(p, size);
    else
        buffer_.insert(buffer_.end(), p, p + size);
    written_ += size;
}

void OutputFile::write_at(std::uint64_t offset, const void *data, std::size_t size) {
    flush();
    to_->write_at(offset, data, size);
}

std::size_t OutputFile::read_at(std::uint64_t offset, void *data, std::size_t size) {
    flush();
    return to_->read_at(offset, data, size);
}

void OutputFile::commit() {
    flush();
    to_->commit();
    // Reached only on success: if either call above throws, the destructor still aborts.
    done_ = true;
}

// What is still buffered is dropped.
void OutputFile::abort() {
    if (done_) return;
    // Set first, so that a later call does nothing.
    done_ = true;
    buffer_.clear();
    to_->abort();
}

int OutputFile::descriptor() const { return to_->descriptor(); }

bool OutputFile::can_rewrite() const { return to_->can_rewrite(); }

}  // namespace pelk
