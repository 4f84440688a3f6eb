// The writer's C entry points: argument checks, and no exception crosses
// into the caller.
#include <tta/tta.h>

#include <new>
#include <vector>

#include "io/sink_io.h"
#include "common/status_error.h"
#include "format/stream_layout.h"
#include "stream/md5_feed.h"
#include "stream/stream_writer.h"

struct tta_writer {
    std::unique_ptr<tta::stream_writer> impl;
    // The MD5 of the samples taken, on request (before the first samples).
    std::unique_ptr<tta::md5_feed> md5;
    bool started = false, finished = false;
    std::uint32_t channels = 0, sample_bytes = 0;
};

namespace {

tta_status check_format(const tta_format *format) {
    if (!format) return TTA_E_INVALID_ARGUMENT;
    return tta::format_problem(*format) == TTA_OK ? TTA_OK : TTA_E_FORMAT;
}

tta_status open_to(tta_writer **writer, const tta_format *format, std::unique_ptr<tta::byte_sink> (*make)(const void *),
                   const void *arg) {
    if (!writer) return TTA_E_INVALID_ARGUMENT;
    *writer = nullptr;
    if (const tta_status status = check_format(format)) return status;
    return tta::guarded([&]() -> tta_status {
        std::unique_ptr<tta::byte_sink> sink = make(arg);
        if (!sink) return TTA_E_OPEN;
        auto handle = std::make_unique<tta_writer>();
        handle->impl = std::make_unique<tta::stream_writer>(std::move(sink), *format);
        handle->channels = format->channels;
        handle->sample_bytes = tta::sample_bytes_of(format->bits_per_sample);
        *writer = handle.release();
        return TTA_OK;
    });
}

struct callback_args {
    const tta_io *io;
    void *user;
};

}  // namespace

extern "C" {

tta_status tta_writer_open(tta_writer **writer, const tta_io *io, void *user, const tta_format *format) {
    if (!io || !io->write) {
        if (writer) *writer = nullptr;
        return TTA_E_INVALID_ARGUMENT;
    }
    // The seek table is rewritten at the end: a sink that cannot seek is
    // refused here rather than failing after the whole stream. With an
    // unknown length the frames are moved to make room for the table, so
    // the sink must read back too.
    if (!io->seek) {
        if (writer) *writer = nullptr;
        return TTA_E_SEEK;
    }
    if (format && format->sample_count == TTA_SAMPLE_COUNT_UNKNOWN && !io->read) {
        if (writer) *writer = nullptr;
        return TTA_E_INVALID_ARGUMENT;
    }
    const callback_args args{io, user};
    return open_to(
        writer, format,
        [](const void *a) {
            const auto *c = static_cast<const callback_args *>(a);
            return tta::callback_sink(*c->io, c->user);
        },
        &args);
}

tta_status tta_writer_open_path(tta_writer **writer, const char *path, const tta_format *format) {
    if (!path || !*path) {
        if (writer) *writer = nullptr;
        return TTA_E_INVALID_ARGUMENT;
    }
    return open_to(
        writer, format, [](const void *p) { return tta::file_sink(static_cast<const char *>(p)); }, path);
}

void tta_writer_close(tta_writer *writer) { delete writer; }

tta_status tta_writer_set_password(tta_writer *writer, const void *password, size_t size) {
    return writer ? writer->impl->set_password(password, size) : TTA_E_INVALID_ARGUMENT;
}

tta_status tta_writer_set_threads(tta_writer *writer, unsigned threads) {
    return writer ? writer->impl->set_threads(threads) : TTA_E_INVALID_ARGUMENT;
}

tta_status tta_writer_set_verify(tta_writer *writer, int on) {
    return writer ? writer->impl->set_verify(on != 0) : TTA_E_INVALID_ARGUMENT;
}

tta_status tta_writer_set_progress(tta_writer *writer, tta_progress_callback callback, void *user) {
    return writer ? writer->impl->set_progress(callback, user) : TTA_E_INVALID_ARGUMENT;
}

tta_status tta_writer_set_start(tta_writer *writer, uint64_t offset) {
    return writer ? writer->impl->set_start(offset) : TTA_E_INVALID_ARGUMENT;
}

tta_status tta_writer_set_tags(tta_writer *writer, const tta_tags *tags, unsigned kinds) {
    if (!writer) return TTA_E_INVALID_ARGUMENT;
    if (kinds & ~(TTA_TAG_ID3V2 | TTA_TAG_APEV2 | TTA_TAG_ID3V1)) return TTA_E_INVALID_ARGUMENT;
    std::vector<std::uint8_t> front, back;
    // No set, no kinds or an empty set: no tags.
    if (tags && kinds && (tta_tags_count(tags) || tta_tags_picture_count(tags))) {
        for (unsigned kind : {TTA_TAG_ID3V2, TTA_TAG_APEV2, TTA_TAG_ID3V1}) {
            if (!(kinds & kind)) continue;
            std::vector<std::uint8_t> &to = kind == TTA_TAG_ID3V2 ? front : back;
            std::size_t size = 0;
            if (const tta_status status = tta_tags_render(tags, kind, nullptr, 0, &size)) return status;
            const std::size_t at = to.size();
            try {
                to.resize(at + size);
            } catch (const std::bad_alloc &) {
                return TTA_E_MEMORY;
            }
            if (const tta_status status = tta_tags_render(tags, kind, to.data() + at, size, &size)) return status;
        }
    }
    return writer->impl->set_tags(std::move(front), std::move(back));
}

// With the MD5 on and one coding thread, the caller's PCM is hashed where
// it is while it is coded, and the call returns once both are done; samples
// the writer turns down are taken back out of the digest. With workers the
// digest is the slower, so the bytes are copied to it and the caller goes
// on beside it.
tta_status tta_writer_write_pcm(tta_writer *writer, const void *pcm, size_t frames) {
    if (!writer) return TTA_E_INVALID_ARGUMENT;
    const auto *bytes = static_cast<const std::uint8_t *>(pcm);
    const std::size_t size = frames * writer->channels * writer->sample_bytes;
    const bool lend = writer->md5 && pcm && frames && writer->impl->threads() == 1;
    try {
        if (lend) writer->md5->borrow(bytes, size, true);
    } catch (...) {
        return tta::status_of_current_exception();
    }
    const tta_status status = writer->impl->write_pcm(bytes, frames);
    if (lend) {
        if (status == TTA_OK)
            writer->md5->settle();
        else
            writer->md5->revert();
    }
    if (status != TTA_OK) return status;
    writer->started = writer->started || frames > 0;
    if (!writer->md5 || lend) return TTA_OK;
    try {
        writer->md5->add(bytes, size);
    } catch (...) {
        return tta::status_of_current_exception();
    }
    return TTA_OK;
}

tta_status tta_writer_write_s32(tta_writer *writer, const int32_t *samples, size_t frames) {
    if (!writer) return TTA_E_INVALID_ARGUMENT;
    const tta_status status = writer->impl->write_s32(samples, frames);
    if (status != TTA_OK) return status;
    writer->started = writer->started || frames > 0;
    if (!writer->md5) return TTA_OK;
    try {
        writer->md5->add_s32(samples, frames * writer->channels, writer->sample_bytes);
    } catch (...) {
        return tta::status_of_current_exception();
    }
    return TTA_OK;
}

tta_status tta_writer_finish(tta_writer *writer) {
    if (!writer) return TTA_E_INVALID_ARGUMENT;
    const tta_status status = writer->impl->finish();
    writer->finished = status == TTA_OK;
    return status;
}

tta_status tta_writer_set_md5(tta_writer *writer, int on) {
    if (!writer) return TTA_E_INVALID_ARGUMENT;
    if (writer->started || writer->finished) return TTA_E_STATE;
    try {
        if (!on)
            writer->md5.reset();
        else if (!writer->md5)
            writer->md5 = std::make_unique<tta::md5_feed>();
    } catch (...) {
        return tta::status_of_current_exception();
    }
    return TTA_OK;
}

tta_status tta_writer_md5(tta_writer *writer, uint8_t digest[16]) {
    if (!writer || !digest) return TTA_E_INVALID_ARGUMENT;
    if (!writer->md5 || !writer->finished) return TTA_E_STATE;
    try {
        writer->md5->digest(digest);
    } catch (...) {
        return tta::status_of_current_exception();
    }
    return TTA_OK;
}

uint64_t tta_writer_bytes(const tta_writer *writer) { return writer ? writer->impl->bytes() : 0; }

uint32_t tta_writer_failed_frame(const tta_writer *writer) {
    return writer ? writer->impl->failed_frame() : UINT32_MAX;
}

}  // extern "C"
