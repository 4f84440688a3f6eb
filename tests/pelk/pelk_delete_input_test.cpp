// --delete-input deletes only what the output holds whole, read back: every
// row of the table is a run that must keep its input, with the line that
// says why. Runs with a preloaded fault (the folder's sync, an input
// replaced under its name) need the fault library to take effect.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "pelk_test_util.h"

using namespace pelk_test;

namespace {

// A run through the shell, for a FIFO's reader and a preloaded fault.
Result shell(const std::string &command, const std::string &folder) {
    // The capture file sits in the folder given, so two calls at once in one folder would
    // overwrite each other's text. The table's runs go one after the other.
    const std::string err = folder + "/.err";
    Result r;
    // The braces make the redirection cover the whole command, background readers and the final
    // wait included. The semicolon before the closing brace is required by the shell, so a command
    // must not end in one itself.
    const int status = std::system(("{ " + command + "; } 2>'" + err + "'").c_str());
    // A shell that did not exit normally counts as 128, which is neither success nor the status 1
    // that a row may expect.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    const std::vector<std::uint8_t> text = read_file(err);
    r.err.assign(text.begin(), text.end());
    unlink(err.c_str());
    return r;
}

// Single quotes keep spaces and shell characters in an argument literal, so no argument may
// contain a single quote. PELK_EXE goes in unquoted and must be one plain word to the shell.
std::string quoted(const std::vector<std::string> &args) {
    std::string line = PELK_EXE;
    for (const std::string &a : args) line += " '" + a + "'";
    return line;
}

// The preloaded faults in a run (see tests/hostile/output_faults.c).
std::string with_faults(const std::string &faults, const std::string &folder, const std::string &extra = "") {
    // These are assignments in front of a command, so they hold for that one command and the
    // program must follow directly, hence the space at the end. AddressSanitizer stops a program
    // at its start when another library is loaded before its runtime; verify_asan_link_order=0
    // turns that check off for the preload.
    return "LD_PRELOAD='" PELK_FAULTS_LIB "' ASAN_OPTIONS=verify_asan_link_order=0 PELK_FAULT=" + faults +
           " PELK_FAULT_DIR='" + folder + "' PELK_FAULT_MARK='" + folder + "/.mark' " + extra + " ";
}

std::string marks(const std::string &folder) {
    // No mark file gives an empty string, so a fault that never fired fails the caller's
    // expectation with its own message.
    const std::vector<std::uint8_t> text = exists(folder + "/.mark") ? read_file(folder + "/.mark") : std::vector<std::uint8_t>{};
    return std::string(text.begin(), text.end());
}

// The inputs are built once, then each row runs on a fresh copy and must leave it in place with
// the expected reason. The runs after the table delete some of the same inputs, which shows that
// the output or the options decided, not a refusal to delete at all.
TEST(DeleteInput, KeepsEveryInputItsOutputDoesNotHoldWhole) {
    ScratchDir dir;
    const std::string d = dir.path();
    const Audio audio = make_audio(2, 8000, 20000, 16, 1);
    ASSERT_TRUE(write_audio(d + "/plain.wav", audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // Same format and length as plain.wav, with only the last argument changed: the swapped stream
    // below needs audio that differs, and so another MD5, under a header that agrees.
    ASSERT_TRUE(write_audio(d + "/other.wav", make_audio(2, 8000, 20000, 16, 2), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(run_pelk({"encode", d + "/plain.wav", "-o", d + "/plain.tta"}).status, 0);
    ASSERT_EQ(run_pelk({"encode", d + "/other.wav", "-o", d + "/other.tta"}).status, 0);
    ASSERT_EQ(run_pelk({"encode", d + "/plain.wav", "-o", d + "/tagged.tta", "-T", "TITLE=T", "-T", "ALBUM=A",
                        "-T", "DATE=2020"})
                  .status,
              0);
    // COMPOSER has a stream of its own because tagged.tta, with TITLE, ALBUM and DATE, must still
    // count as wholly held by a WAV at the end of this test.
    ASSERT_EQ(run_pelk({"encode", d + "/plain.wav", "-o", d + "/composer.tta", "-T", "COMPOSER=C"}).status, 0);
    // 20-bit audio, which the CAF writer (libsndfile) widens to 24 bits.
    {
        // Each sample takes three bytes, lowest first. The values stay within -300000 to 300000,
        // inside the 20-bit range of -524288 to 524287; the first is -300000, stored as 20 6C FB
        // in hexadecimal.
        std::vector<std::uint8_t> raw;
        for (std::int32_t i = 0; i < 2 * 20000; ++i)
            for (int b = 0; b < 3; ++b) raw.push_back(static_cast<std::uint8_t>(((i * 7919) % 600001 - 300000) >> (8 * b)));
        write_file(d + "/twenty.raw", raw);
        ASSERT_EQ(run_pelk({"encode", "--raw-input", "--channels", "2", "--bits", "20", "--rate", "8000", d + "/twenty.raw",
                            "-o", d + "/twenty.tta"})
                      .status,
                  0);
    }
    // A WAV with a bext and a JUNK chunk, which the stream keeps for WAV outputs.
    {
        const auto le32 = [](std::vector<std::uint8_t> &b, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        // The body is built before the RIFF header because the RIFF size counts everything after
        // the size field, from WAVE on, and is known only when the last chunk is in.
        std::vector<std::uint8_t> body = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
        le32(body, 16);
        // Pairs of 16-bit fields are packed into one word, the first in the low half: 0x00020001
        // is format 1 (PCM) with 2 channels, and 0x00100004 is 4 bytes a frame with 16 bits a
        // sample. 32000 is the bytes a second, 8000 times 4.
        for (std::uint32_t v : {0x00020001u, 8000u, 32000u, 0x00100004u}) le32(body, v);
        for (const char *chunk : {"bext0123456789", "JUNKabc\0"}) {
            // The length is given because JUNK ends in a zero byte, at which a plain conversion
            // from the literal would stop. It is 4 bytes of name, 3 of data and 1 of padding.
            const std::string c(chunk, chunk[0] == 'J' ? 8 : 14);
            body.insert(body.end(), c.begin(), c.begin() + 4);
            // The odd size of 3 leaves out the padding byte, as RIFF demands, though the byte is
            // written so that the next chunk starts at an even offset.
            le32(body, c[0] == 'J' ? 3 : 10);
            body.insert(body.end(), c.begin() + 4, c.end());
        }
        body.insert(body.end(), {'d', 'a', 't', 'a'});
        le32(body, 4 * 8000);
        for (int i = 0; i < 4 * 8000; ++i) body.push_back(static_cast<std::uint8_t>(i * 37));
        std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F'};
        le32(wav, static_cast<std::uint32_t>(body.size()));
        wav.insert(wav.end(), body.begin(), body.end());
        write_file(d + "/chunks.wav", wav);
        ASSERT_EQ(run_pelk({"encode", d + "/chunks.wav", "-o", d + "/chunks.tta"}).status, 0);
        // Four channels of mask 0x603, which the stream keeps as a field and WAV in its fmt chunk.
        std::vector<std::uint8_t> ext = {'R', 'I', 'F', 'F'};
        // WAVE, the fmt header, its 40 bytes, the data header and 1000 frames of 8 bytes: 8060 in
        // all. A change to any chunk below must be made here too.
        le32(ext, 4 + 8 + 40 + 8 + 8 * 1000);
        ext.insert(ext.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        le32(ext, 40);
        // Ten words fill the 40 bytes of an extensible fmt chunk. 0x00100016 holds the extension's
        // size of 22 and 16 valid bits; the mask has four bits set, one for each channel; the last
        // four words are the PCM subformat's GUID.
        for (std::uint32_t v : {0x0004FFFEu, 8000u, 64000u, 0x00100008u, 0x00100016u, 0x603u, 1u, 0x00100000u,
                                0xAA000080u, 0x719B3800u})
            le32(ext, v);
        ext.insert(ext.end(), {'d', 'a', 't', 'a'});
        le32(ext, 8 * 1000);
        for (int i = 0; i < 8 * 1000; ++i) ext.push_back(static_cast<std::uint8_t>(i * 11));
        write_file(d + "/masked.wav", ext);
        ASSERT_EQ(run_pelk({"encode", d + "/masked.wav", "-o", d + "/masked.tta"}).status, 0);
    }
    write_file(d + "/pw", {'r', 'i', 'g', 'h', 't', '\n'});
    write_file(d + "/wrong", {'w', 'r', 'o', 'n', 'g', '\n'});
    chmod((d + "/pw").c_str(), 0600);
    chmod((d + "/wrong").c_str(), 0600);
    ASSERT_EQ(run_pelk({"encode", "--password-file", d + "/pw", d + "/plain.wav", "-o", d + "/keyed.tta"}).status, 0);
    ASSERT_EQ(run_pelk({"encode", "--no-md5", "--password-file", d + "/pw", d + "/plain.wav", "-o", d + "/keyed-no-md5.tta"})
                  .status,
              0);
    // A WAV with a LIST/INFO title, through libsndfile.
    {
        SF_INFO info{};
        info.channels = 2;
        info.samplerate = 8000;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *f = sf_open((d + "/titled.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        // The title is set before any samples are written, and sf_close must run before the file
        // is used, since it completes the header.
        sf_set_string(f, SF_STR_TITLE, "Titled");
        std::vector<short> pcm(20000 * 2, 100);
        sf_writef_short(f, pcm.data(), 20000);
        sf_close(f);
    }
    const std::vector<std::uint8_t> plain = read_file(d + "/plain.tta"), other = read_file(d + "/other.tta");
    // Two streams end to end (cat a.tta b.tta).
    std::vector<std::uint8_t> two = plain;
    two.insert(two.end(), other.begin(), other.end());
    write_file(d + "/two.tta", two);
    // Frames of one stream under the other's tag (its MD5): every CRC holds.
    std::vector<std::uint8_t> swapped(plain.begin(), plain.end() - 96);
    // Both files must end in a tag of exactly 96 bytes. With another size the cut would fall
    // inside the frames or leave part of the old tag behind.
    swapped.insert(swapped.end(), other.end() - 96, other.end());
    write_file(d + "/swapped.tta", swapped);
    std::vector<std::uint8_t> damaged = plain;
    // Flipping a bit always changes the byte, and the middle of the file lies among the frames,
    // far from both the header and the tag.
    damaged[damaged.size() / 2] ^= 0x10;
    write_file(d + "/damaged.tta", damaged);
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
    mkdir((d + "/out").c_str(), 0755);
    write_file(d + "/replacement", {'x'});
    const std::string out = d + "/out";

    // The name is more than a label: the loop below picks its checks by the words "while it works"
    // and "synced" in it, so renaming a row can change what is tested.
    struct row {
        const char *name;
        const char *input;  // copied to the input's name afresh for each row
        std::function<Result(const std::string &input)> run;
        const char *message;
    };
    // The option and the input go in right after the subcommand, so decode -f -o X becomes decode
    // --delete-input INPUT -f -o X. The arguments are captured by value because the returned
    // function outlives this call.
    const auto pelk = [](std::vector<std::string> args) {
        return [args](const std::string &input) {
            std::vector<std::string> a = args;
            a.insert(a.begin() + 1, {"--delete-input", input});
            return run_pelk(a);
        };
    };
    const std::vector<row> rows = {
        {"decode to raw PCM", "plain.tta", pelk({"decode", "-f", "-o", out + "/o.raw"}),
         "raw PCM does not record the channels"},
        {"decode to W64, which holds no tags", "tagged.tta", pelk({"decode", "-f", "-o", out + "/o.w64"}),
         "some of its tags are not carried into"},
        {"decode to WAV, whose LIST/INFO has no COMPOSER", "composer.tta", pelk({"decode", "-f", "-o", out + "/o.wav"}),
         "some of its tags are not carried into"},
        {"decode to AIFF, from which ALBUM and DATE do not read back", "tagged.tta",
         pelk({"decode", "-f", "-o", out + "/o.aiff"}), "reading the output back does not give ALBUM and DATE"},
        // (Its tag at the end is the second stream's, whose MD5 would also keep it.)
        {"decode of 20-bit audio to CAF, written as 24 bits", "twenty.tta", pelk({"decode", "-f", "-o", out + "/o.caf"}),
         "the output reads back as 2 ch, 24 bit"},
        {"decode to FLAC of a stream whose WAV input had bext and JUNK chunks", "chunks.tta",
         pelk({"decode", "-f", "-o", out + "/o.flac"}), "does not give the chunks of the stream's WAV input"},
        {"decode of a stream with a second one after it", "two.tta",
         pelk({"decode", "-f", "--no-md5-check", "-o", out + "/o.wav"}),
         "after its last frame that are no tag (a second stream, say)"},
        {"decode of a damaged frame", "damaged.tta", pelk({"decode", "-f", "-o", out + "/o.wav"}), "is damaged"},
        {"decode of audio that does not match its MD5", "swapped.tta", pelk({"decode", "-f", "-o", out + "/o.wav"}),
         "does not match its MD5"},
        {"decode with a wrong password", "keyed.tta",
         pelk({"decode", "-f", "--password-file", d + "/wrong", "-o", out + "/o.wav"}), "does not match its MD5"},
        {"decode with a password and no MD5 to check", "keyed-no-md5.tta",
         pelk({"decode", "-f", "--password-file", d + "/pw", "-o", out + "/o.wav"}), "a wrong one cannot be told"},
        {"decode with a password and --no-md5-check", "keyed.tta",
         pelk({"decode", "-f", "--no-md5-check", "--password-file", d + "/pw", "-o", out + "/o.wav"}),
         "a wrong one cannot be told"},
        {"decode to /dev/null", "plain.tta", pelk({"decode", "-o", "/dev/null"}), "the output is no file"},
        {"decode to a FIFO", "plain.tta",
         [&](const std::string &input) {
             // Opening a FIFO for writing blocks until a reader has it open, so cat starts first,
             // in the background. The status returned is that of wait, not of pelk, so these rows
             // can be judged only by the message and the input.
             return shell("cat '" + d + "/fifo' >/dev/null & " + quoted({"decode", "--delete-input", input, "-o", d + "/fifo"}) +
                              "; wait",
                          d);
         },
         "the output is no file"},
        {"decode whose input is replaced while it works", "plain.tta",
         [&](const std::string &input) {
             return shell(with_faults("replace", out, "PELK_FAULT_FROM='" + d + "/replacement' PELK_FAULT_TO='" + input + "'") +
                              quoted({"decode", "-f", "--delete-input", input, "-o", out + "/o.wav"}),
                          d);
         },
         "it was replaced or changed while pelk worked"},
        {"decode whose output's folder cannot be synced", "plain.tta",
         [&](const std::string &input) {
             // Here pelk is the last command, so its own exit status comes back, which the loop
             // checks. The error text goes to the outer folder, apart from the one the fault is
             // given.
             return shell(with_faults("dirsync", out) + quoted({"decode", "-f", "--delete-input", input, "-o", out + "/o.wav"}), d);
         },
         "kept: cannot sync the folder of"},
        {"encode to /dev/null", "plain.wav", pelk({"encode", "-o", "/dev/null"}), "the output is no file"},
        {"encode to a FIFO", "plain.wav",
         [&](const std::string &input) {
             return shell("cat '" + d + "/fifo' >/dev/null & " + quoted({"encode", "--delete-input", input, "-o", d + "/fifo"}) +
                              "; wait",
                          d);
         },
         "the output is no file"},
        {"encode --no-tags of a tagged WAV", "titled.wav", pelk({"encode", "-f", "--no-tags", "-o", out + "/o.tta"}),
         "--no-tags leaves its tags out"},
        {"encode whose input is replaced while it works", "plain.wav",
         [&](const std::string &input) {
             return shell(with_faults("replace", out, "PELK_FAULT_FROM='" + d + "/replacement' PELK_FAULT_TO='" + input + "'") +
                              quoted({"encode", "-f", "--delete-input", input, "-o", out + "/o.tta"}),
                          d);
         },
         "it was replaced or changed while pelk worked"},
        {"encode whose output's folder cannot be synced", "plain.wav",
         [&](const std::string &input) {
             return shell(with_faults("dirsync", out) + quoted({"encode", "-f", "--delete-input", input, "-o", out + "/o.tta"}), d);
         },
         "kept: cannot sync the folder of"},
    };
    for (const row &r : rows) {
        const std::string source = d + "/" + r.input;
        // The copy keeps the extension of its source, so keyed-no-md5.tta becomes input.tta and
        // plain.wav becomes input.wav.
        const std::string input = d + "/input" + source.substr(source.rfind('.'));
        write_file(input, read_file(source));
        write_file(d + "/replacement", {'x'});
        // A mark left by an earlier row would pass for this row's fault.
        unlink((out + "/.mark").c_str());
        const Result result = r.run(input);
        EXPECT_TRUE(contains(result.err, r.message)) << r.name << ": " << result.err;
        EXPECT_FALSE(contains(result.err, "deleted")) << r.name << ": " << result.err;
        EXPECT_TRUE(exists(input)) << r.name;
        // The mark proves that the fault took effect; without it, a run that kept its input for
        // some other reason could pass unnoticed.
        if (std::string(r.name).find("while it works") != std::string::npos) {
            EXPECT_TRUE(contains(marks(out), "replace")) << r.name << ": the fault was not reached";
            EXPECT_EQ(read_file(input), std::vector<std::uint8_t>{'x'}) << r.name;  // the replacement stays
        } else if (std::string(r.name).find("synced") != std::string::npos) {
            EXPECT_TRUE(contains(marks(out), "dirsync")) << r.name << ": the fault was not reached";
            EXPECT_EQ(result.status, 1) << r.name;
        } else {
            EXPECT_EQ(read_file(input), read_file(source)) << r.name;
        }
    }
    // The same runs on inputs the output holds whole do delete them.
    for (const char *name : {"plain.tta", "tagged.tta", "chunks.tta", "masked.tta"}) {
        // tagged.tta was kept above for W64 and AIFF, and chunks.tta for FLAC. Decoded to WAV,
        // both must go.
        write_file(d + "/input.tta", read_file(d + "/" + name));
        const Result r = run_pelk({"decode", "-f", "--delete-input", d + "/input.tta", "-o", out + "/o.wav"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "input.tta: deleted")) << name << ": " << r.err;
        EXPECT_FALSE(exists(d + "/input.tta")) << name;
    }
    write_file(d + "/input.tta", read_file(d + "/keyed.tta"));
    const Result keyed =
        run_pelk({"decode", "-f", "--delete-input", "--password-file", d + "/pw", d + "/input.tta", "-o", out + "/o.wav"});
    EXPECT_TRUE(contains(keyed.err, "input.tta: deleted")) << keyed.err;  // its MD5 tells the password right
    write_file(d + "/input.wav", read_file(d + "/titled.wav"));
    const Result encoded = run_pelk({"encode", "-f", "--delete-input", d + "/input.wav", "-o", out + "/o.tta"});
    EXPECT_TRUE(contains(encoded.err, "input.wav: deleted")) << encoded.err;
    EXPECT_FALSE(exists(d + "/input.wav"));
}

// A list that names a file twice: one encode, and the second name does not
// fail on the deleted input nor replace the output.
TEST(DeleteInput, FileListedTwiceIsDoneOnce) {
    ScratchDir dir;
    ASSERT_TRUE(write_audio(dir / "a.wav", make_audio(2, 8000, 9000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // The second line reaches the same file by another spelling and the third repeats the first
    // exactly, so a comparison of names alone would miss one of them. Both messages are expected
    // below.
    const std::string list = dir / "a.wav\n" + dir.path() + "/./a.wav\n" + dir / "a.wav\n";
    write_file(dir / "list", std::vector<std::uint8_t>(list.begin(), list.end()));
    const Result r = run_pelk({"encode", "--delete-input", "--files-from", dir / "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "listed again; done once")) << r.err;
    EXPECT_TRUE(contains(r.err, "the same file as")) << r.err;
    EXPECT_TRUE(contains(r.err, "a.wav: deleted")) << r.err;
    // The source is gone by now, so this decode writes a.wav anew from the only copy left; its
    // 9000 frames show that the later names did not spoil the output.
    ASSERT_EQ(run_pelk({"decode", dir / "a.tta"}).status, 0);
    EXPECT_EQ(read_audio(dir / "a.wav").frames(), 9000);
}

}  // namespace
