// Replays a seed corpus through a fuzz target and then feeds it a fixed number
// of deterministic mutations of those seeds, so that the targets run in every
// test build, also without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void collect(const std::string& path, std::vector<Bytes>& seeds)
{
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        seeds.push_back(readFile(path));
        return;
    }
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.')
            collect(path + "/" + e->d_name, seeds);
    }
    closedir(dir);
}

Bytes mutate(const Bytes& seed, std::mt19937& rng)
{
    Bytes out = seed;
    const int steps = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < steps; ++i) {
        switch (rng() % 6) {
        case 0: // flip a bit
            if (!out.empty())
                out[rng() % out.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1: // random byte
            if (!out.empty())
                out[rng() % out.size()] = static_cast<uint8_t>(rng());
            break;
        case 2: // truncate
            if (!out.empty())
                out.resize(rng() % out.size());
            break;
        case 3: // insert bytes
            out.insert(out.begin() + static_cast<long>(out.empty() ? 0 : rng() % out.size()), 1 + rng() % 16,
                       static_cast<uint8_t>(rng()));
            break;
        case 4: { // overwrite a 32-bit word with an extreme value
            static const uint32_t extremes[] = {0, 1, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0x40000000u, 600001u};
            if (out.size() >= 4) {
                const uint32_t v = extremes[rng() % (sizeof extremes / sizeof extremes[0])];
                std::memcpy(&out[rng() % (out.size() - 3)], &v, 4);
            }
            break;
        }
        default: // duplicate a slice
            if (out.size() > 2 && out.size() < 1u << 20) {
                const size_t a = rng() % out.size();
                const size_t n = 1 + rng() % (out.size() - a);
                out.insert(out.end(), out.begin() + static_cast<long>(a), out.begin() + static_cast<long>(a + n));
            }
            break;
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    long runs = 10000;
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-runs=", 6) == 0)
            runs = std::strtol(argv[i] + 6, nullptr, 10);
        else if (argv[i][0] != '-')
            collect(argv[i], seeds);
    }
    if (seeds.empty())
        seeds.emplace_back();
    for (const Bytes& s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    std::mt19937 rng(20261212u);
    for (long i = 0; i < runs; ++i) {
        const Bytes in = mutate(seeds[static_cast<size_t>(i) % seeds.size()], rng);
        LLVMFuzzerTestOneInput(in.data(), in.size());
    }
    std::printf("%zu seeds and %ld mutated inputs ran clean\n", seeds.size(), runs);
    return 0;
}
