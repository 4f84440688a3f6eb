/*
 * Writes a CUESHEET block as cue-sheet text and builds a block from such text. Both directions ask
 * defaults_for about the same rate and width: the writer leaves out what equals the defaults, and
 * the builder fills in what the text leaves out, so a change to the defaults or to the CD test
 * must reach both. Positions are samples in a block and 1/75 s frames in the text.
 * flac_file_cue_sheet feeds a block read from a file through the same writer.
 */
#include "flac_cue_sheet.h"

#include <FLAC/metadata.h>

#include <cstdio>
#include <cstring>

#include "cue_sheet.h"
#include "cue_tracks.h"
#include "flac_reader.h"
#include "report.h"

namespace pelk {

namespace {

// What flac gives a block made from a cue file, as far as the format tells.
struct BlockDefaults {
    bool cd_audio;
    // In samples, whereas lead_out below is a track number.
    FLAC__uint64 lead_in;
    unsigned lead_out;
};
// Rate and width must both match: 44100 Hz with 24 bits already gets 0, 255 and no CD. The 88200
// samples are 2 seconds at 44100 Hz.
BlockDefaults defaults_for(std::uint32_t rate, unsigned bits) {
    const bool cd = rate == 44100 && bits == 16;
    return {cd, cd ? 88200u : 0u, cd ? 170u : 255u};
}

// Whether the block would be legal as a CD's.
bool legal_as_cd(const FLAC__StreamMetadata_CueSheet &block) {
    // A shallow copy: the track array is still the caller's, which is enough because only the flag
    // changes and the check just reads.
    FLAC__StreamMetadata_CueSheet copy = block;
    copy.is_cd = true;
    return FLAC__format_cuesheet_is_legal(&copy, true, nullptr) != 0;
}

// frames counts 1/75 s. 13605 is 181 s and 30 frames, giving "03:01:30". Minutes are not wrapped
// into hours and may take more than two digits.
std::string msf(std::uint64_t frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(frames / 75 / 60),
                  static_cast<unsigned long long>(frames / 75 % 60), static_cast<unsigned long long>(frames % 75));
    return text;
}

}  // namespace

// rounded is only ever raised here, so the caller must start it at false.
std::string flac_cue_sheet_text(const FLAC__StreamMetadata_CueSheet &block, std::uint32_t rate, unsigned bits,
                                bool &rounded) {
    std::string out;
    // The rate is the divisor for the index points below.
    if (rate == 0) return out;
    const BlockDefaults d = defaults_for(rate, bits);
    if (block.lead_in != d.lead_in) out += "REM FLAC_LEAD_IN " + std::to_string(block.lead_in) + "\n";
    // The last entry is the lead-out. Without the num_tracks test an empty block would index far
    // outside the array.
    if (block.num_tracks && block.tracks[block.num_tracks - 1].number != d.lead_out)
        out += "REM FLAC_LEAD_OUT " + std::to_string(block.tracks[block.num_tracks - 1].number) + "\n";
    // The right-hand side is what flac_cue_sheet_block assumes when the text has no FLAC_CD line.
    // A 44100 Hz, 16-bit block that would be legal as a CD's but is not flagged thus gets "REM
    // FLAC_CD 0".
    if ((block.is_cd != 0) != (d.cd_audio && legal_as_cd(block)))
        out += std::string("REM FLAC_CD ") + (block.is_cd ? "1" : "0") + "\n";
    if (block.media_catalog_number[0]) {
        // One byte more than the field, so the text ends in a zero even if the field is full.
        char catalog[sizeof block.media_catalog_number + 1] = {};
        std::memcpy(catalog, block.media_catalog_number, sizeof block.media_catalog_number);
        out += std::string("CATALOG ") + catalog + "\n";
    }
    out += "FILE \"audio\" WAVE\n";
    for (FLAC__uint32 t = 0; t < block.num_tracks; ++t) {
        const FLAC__StreamMetadata_CueSheet_Track &track = block.tracks[t];
        if (t + 1 == block.num_tracks || track.num_indices == 0) continue;  // the lead-out comes last
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02u %s\n", track.number, track.type == 0 ? "AUDIO" : "MODE1/2352");
        out += line;
        if (track.pre_emphasis) out += "    FLAGS PRE\n";
        if (track.isrc[0]) out += "    ISRC " + std::string(track.isrc, strnlen(track.isrc, sizeof track.isrc)) + "\n";
        for (FLAC__byte i = 0; i < track.num_indices; ++i) {
            // Index offsets count from their track's start, while the text needs positions from
            // the start of the audio.
            const std::uint64_t sample = track.offset + track.indices[i].offset;
            // Adding half the rate rounds to the nearest frame. At 44100 Hz, sample 1000 gives
            // (75000 + 22050) / 44100 = 2; since 2 * 44100 is not 75000, rounded is set.
            const std::uint64_t frames = (sample * 75 + rate / 2) / rate;
            rounded = rounded || frames * rate != sample * 75;
            std::snprintf(line, sizeof line, "    INDEX %02u ", track.indices[i].number);
            out += line + msf(frames) + "\n";
        }
    }
    return out;
}

FLAC__StreamMetadata *flac_cue_sheet_block(const std::string &text, std::uint32_t rate, unsigned bits,
                                           std::uint64_t total, std::string &why) {
    CueSheet sheet;
    if (!parse_cue_sheet(text, sheet, why)) return nullptr;
    // The lead-out is appended to these, so a block ends up with at most 100 entries.
    if (sheet.tracks.size() > 99) {
        why = "it has more than 99 tracks";
        return nullptr;
    }
    FLAC__StreamMetadata *block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET);
    if (!block) {
        why = "out of memory";
        return nullptr;
    }
    FLAC__StreamMetadata_CueSheet &cs = block->data.cue_sheet;
    const BlockDefaults d = defaults_for(rate, bits);
    // A negative value selects the default, as 0 is a valid setting. lead_out and cd follow the
    // same rule below.
    cs.lead_in = sheet.lead_in >= 0 ? static_cast<FLAC__uint64>(sheet.lead_in) : d.lead_in;
    std::strncpy(cs.media_catalog_number, sheet.catalog.c_str(), sizeof cs.media_catalog_number - 1);
    const auto samples = [rate](long frames) { return cue_sample(frames, rate); };
    bool ok = true;
    for (unsigned t = 0; ok && t < sheet.tracks.size(); ++t) {
        const CueTrack &track = sheet.tracks[t];
        ok = !track.indices.empty() && FLAC__metadata_object_cuesheet_insert_blank_track(block, t);
        if (!ok) break;
        // Taken only after the insertion, which resizes the track array and may move it.
        FLAC__StreamMetadata_CueSheet_Track &out = cs.tracks[t];
        out.number = static_cast<FLAC__byte>(track.number);
        // The track starts at its first index point, so that point's own offset becomes 0 and
        // later ones are relative to it.
        out.offset = samples(track.indices.front().frame);
        out.type = track.audio ? 0 : 1;
        out.pre_emphasis = track.pre_emphasis;
        std::strncpy(out.isrc, track.isrc.c_str(), sizeof out.isrc - 1);
        for (unsigned i = 0; ok && i < track.indices.size(); ++i) {
            ok = FLAC__metadata_object_cuesheet_track_insert_blank_index(block, t, i);
            if (!ok) break;
            cs.tracks[t].indices[i].number = static_cast<FLAC__byte>(track.indices[i].number);
            cs.tracks[t].indices[i].offset = samples(track.indices[i].frame) - cs.tracks[t].offset;
        }
    }
    // The lead-out is an entry without index points, placed after the last track.
    if (ok) ok = FLAC__metadata_object_cuesheet_insert_blank_track(block, cs.num_tracks);
    if (ok) {
        FLAC__StreamMetadata_CueSheet_Track &lead_out = cs.tracks[cs.num_tracks - 1];
        lead_out.number = static_cast<FLAC__byte>(sheet.lead_out >= 0 ? sheet.lead_out : d.lead_out);
        lead_out.offset = total;
        // Has to follow the lead-out's number and offset, because legal_as_cd judges the complete
        // block.
        cs.is_cd = sheet.cd >= 0 ? sheet.cd != 0 : d.cd_audio && legal_as_cd(cs);
    }
    const char *violation = nullptr;
    // CD rules are applied only if the flag ended up set. A sheet that demands the flag but breaks
    // those rules is refused, not quietly stored as a non-CD one.
    if (ok && !FLAC__format_cuesheet_is_legal(&cs, cs.is_cd, &violation)) {
        why = std::string("it gives no legal FLAC cue sheet: ") + (violation ? violation : "");
        ok = false;
    } else if (!ok && why.empty()) {
        why = "a track has no index point";
    }
    if (!ok) {
        FLAC__metadata_object_delete(block);
        return nullptr;
    }
    return block;
}

// rate and bits describe the caller's stream, not the file at path, so the REM lines and frame
// positions are worked out for that stream.
std::string flac_file_cue_sheet(const std::string &path, std::uint32_t rate, unsigned bits) {
    FLAC__StreamMetadata *block = nullptr;
    if (!FLAC__metadata_get_cuesheet(path.c_str(), &block) || !block)
        throw Failure("--cue " + path + " is a FLAC file without a CUESHEET block");
    bool rounded = false;
    const std::string text = flac_cue_sheet_text(block->data.cue_sheet, rate, bits, rounded);
    // The text is a separate copy, so the block can go before it is returned.
    FLAC__metadata_object_delete(block);
    if (rounded)
        report_warning(display_name(path), "the cue sheet's offsets finer than 1/75 s are taken to the nearest 1/75 s");
    return text;
}

}  // namespace pelk
