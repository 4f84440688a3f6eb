// Encodes a tone to a TTA stream in memory and decodes it back through the
// installed library; prints "round trip ok" when the samples match.
#include <tta/codec.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "memory_stream.h"


int main() {
    const std::uint32_t samples = 50000;
    std::vector<std::uint8_t> pcm(samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i) {
        const auto v = static_cast<std::int16_t>(12000 * std::sin(i * 0.05));
        pcm[2 * i] = static_cast<std::uint8_t>(v);
        pcm[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    Memory stream{{memory_read, memory_write, memory_seek}, {}, 0};
    try {
        tta::tta_encoder encoder(&stream.io);
        TTA_info info{1, 1, 16, 44100, samples};
        encoder.init_set_info(&info, 0);
        encoder.process_stream(pcm.data(), static_cast<std::uint32_t>(pcm.size()));
        encoder.finalize();

        stream.at = 0;
        tta::tta_decoder decoder(&stream.io);
        TTA_info got{};
        decoder.init_get_info(&got, 0);
        std::vector<std::uint8_t> out(pcm.size() + 4);
        std::size_t done = 0;
        while (std::int32_t n = decoder.process_stream(out.data() + done, 4096 * 2)) done += std::size_t(n) * 2;
        if (done != pcm.size() || std::memcmp(out.data(), pcm.data(), pcm.size()) != 0) {
            std::puts("samples differ");
            return 1;
        }
    } catch (const tta::tta_exception &e) {
        std::printf("codec error %d\n", e.code());
        return 1;
    }
    std::puts("round trip ok");
    return 0;
}
