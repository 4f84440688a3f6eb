/*
 * Serves PCM samples from an InputStream by way of a PcmReader, and reports in passing what the
 * reader warns about or passes over. Both constructors build the reader and then call open(),
 * which settles where the bytes come from before it starts the reader. If the input has to be
 * spooled, copy_ takes the place of in_ as the reader's source. After that read() drives
 * everything, and tag_handle() can open a second, independent view of the same copy for
 * libsndfile.
 */
#include "pcm_source.h"

#include <sndfile.h>

#include <cstdio>

#include "input_stream.h"
#include "os/files.h"
#include "os/status.h"
#include "pcm_reader.h"
#include "pipe_copy.h"
#include "report.h"

namespace pelk {

PcmSource::PcmSource(InputStream &in, const std::string &name, const std::uint8_t head[12], const InputOptions &options,
                     bool own_w64, bool note_unread_tags)
    : in_(in), name_(name), note_unread_tags_(note_unread_tags) {
    ByteReader *source = &in_;
    if (options.keep_chunks) {
        chunks_ = std::make_unique<ContainerChunks>();
        // The chunks after the audio and the tags must be known before
        // the stream's tag is written: a pipe is read from a copy, as a file.
        if (!in_.seekable()) {
            // The 12 bytes of head are already gone from in_, so they are put back at the front to
            // make the copy a complete file. The skip then brings the copy's stream to where in_
            // stood, since the reader gets head separately.
            copy_ = std::make_unique<PipeCopy>(name_, in_, head, 12);
            copy_->stream().skip(12);
            source = &copy_->stream();
            // The tags can now be read from the copy, so a warning that they are lost would be
            // false.
            note_unread_tags_ = false;
        }
    }
    pcm_ = std::make_unique<PcmReader>(*source, head, options.ignore_length, chunks_.get());
    keep_ = chunks_ && pcm_->keeps_chunks();
    channel_mask_ = pcm_->format().channel_mask;
    open();
    // This has to follow open(), which fills info_. The last argument is the audio's size in
    // bytes, worked out in 64 bits: 1000 samples of 3 bytes in 2 channels give 6000.
    if (own_w64 && options.keep_chunks)
        keep_w64_chunks(copy_ ? copy_->descriptor() : in_.descriptor(),
                        std::uint64_t{info_.sample_count} * pcm_->format().sample_bytes * info_.channels);
}

PcmSource::PcmSource(InputStream &in, const std::string &name, const RawFormat &raw, bool note_unread_tags)
    : in_(in), name_(name), note_unread_tags_(note_unread_tags) {
    pcm_ = std::make_unique<PcmReader>(in_, raw);
    open();
}

PcmSource::~PcmSource() {
    // The body runs before the members are destroyed, so the handle closes while copy_reader_ and
    // the copy's descriptor still exist.
    if (tag_file_) sf_close(tag_file_);
}

void PcmSource::open() {
    if (pcm_->needs_whole_input() && !copy_) {
        // This copy starts at the input's current place, without the bytes taken earlier, so the
        // reader carries on from the copy's first byte.
        copy_ = std::make_unique<PipeCopy>(name_, in_);
        pcm_->set_source(copy_->stream());
    }
    pcm_->begin();
    info_ = pcm_->info();
    description_ = pcm_->description();
    if (!pcm_->note().empty()) report_warning(name_, pcm_->note());
    report_layout_warnings();
    note_unread_tags(pcm_->tag_chunks_before(), "");
}

void PcmSource::report_layout_warnings() {
    const std::vector<std::string> &warnings = pcm_->warnings();
    // The index is kept between calls, so each warning is printed once though read() comes here
    // after every block. With two reported at open, a third found later is printed alone.
    for (; warnings_reported_ < warnings.size(); ++warnings_reported_)
        report_warning(name_, warnings[warnings_reported_]);
}

void PcmSource::note_unread_tags(const std::vector<std::string> &chunks, const char *where) {
    if (!note_unread_tags_ || chunks.empty()) return;
    // A screenful at most: the rest are counted.
    constexpr std::size_t named = 10;
    std::string list;
    // With 13 chunks the first ten are named and the text ends in "and 3 more".
    for (std::size_t i = 0; i < chunks.size() && i < named; ++i) list += (i ? ", " : "") + chunks[i];
    if (chunks.size() > named) list += " and " + std::to_string(chunks.size() - named) + " more";
    report_warning(name_, std::string("holds tags (") + list + ")" + where +
                              " that are not read from a pipe or standard input; they are not kept "
                              "(name the file to keep them)");
}

std::uint32_t PcmSource::read(std::uint8_t *packed, std::uint32_t sample_frames) {
    const std::uint32_t got = pcm_->read(packed, sample_frames);
    report_layout_warnings();
    // A stream's chunks after the audio are seen only once it is read.
    if (!noted_after_ && !pcm_->tag_chunks_after().empty()) {
        // Set even when the note itself is suppressed, so later reads don't repeat it.
        noted_after_ = true;
        note_unread_tags(pcm_->tag_chunks_after(), " after its audio");
    }
    return got;
}

// libsndfile reads the copy of a pipe with pread: the reader's own offset
// on that file stays where it was.
struct PcmSource::CopyReader {
    // Borrowed from copy_, which closes it.
    int fd = -1;
    sf_count_t at = 0;
    static CopyReader &of(void *user) { return *static_cast<CopyReader *>(user); }
    static sf_count_t length(void *user) {
        os::FileStatus st;
        return os::status_of(of(user).fd, st) ? static_cast<sf_count_t>(st.size) : 0;
    }
    // A place before the start is refused and leaves the offset alone; one past the end is
    // accepted. With a length of 1000, offset -128 from SEEK_END gives 872.
    static sf_count_t seek(sf_count_t offset, int whence, void *user) {
        CopyReader &c = of(user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? c.at : length(user);
        if (base + offset < 0) return -1;
        return c.at = base + offset;
    }
    static sf_count_t read(void *buffer, sf_count_t count, void *user) {
        CopyReader &c = of(user);
        const std::int64_t got =
            os::read_at(c.fd, buffer, static_cast<std::size_t>(count), static_cast<std::uint64_t>(c.at));
        // An error looks the same as the end of the file to libsndfile, and the offset stays put.
        if (got <= 0) return 0;
        c.at += got;
        return got;
    }
    static sf_count_t write(const void *, sf_count_t, void *) { return 0; }
    static sf_count_t tell(void *user) { return of(user).at; }
};

SNDFILE *PcmSource::tag_handle() {
    if (!copy_ || !chunks_) return nullptr;
    if (!tag_file_) {
        // libsndfile keeps this pointer and hands it to every callback, so it must live until
        // sf_close; the io table can be a local because the library copies it.
        copy_reader_ = std::make_unique<CopyReader>();
        copy_reader_->fd = copy_->descriptor();
        SF_VIRTUAL_IO io{CopyReader::length, CopyReader::seek, CopyReader::read, CopyReader::write, CopyReader::tell};
        SF_INFO sf{};
        // A failed open leaves tag_file_ null, so the next call tries again with a fresh
        // CopyReader at offset 0.
        tag_file_ = sf_open_virtual(&io, SFM_READ, &sf, copy_reader_.get());
    }
    return tag_file_;
}

}  // namespace pelk
