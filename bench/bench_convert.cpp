// Converter speed on a generated firmware file of several megabytes: each step alone and the
// whole open, as bytes of S-record text per second.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "convert/FirmwareBytes.h"
#include "convert/FirmwareConverter.h"
#include "convert/ImageWriter.h"
#include "convert/LoaderOrder.h"
#include "convert/RecordPacker.h"
#include "convert/S19FileReader.h"
#include "convert/TransferRecord.h"

namespace fs = std::filesystem;

namespace {

// Firmware of `dataBytes` bytes from `base` on, 32 data bytes a line, with a 16-byte hole
// every 4 KiB so that filling and page fillers take part.
std::string MakeFirmware(bool wide, uint32_t base, uint32_t dataBytes)
{
    std::string text;
    // Each data byte takes two hex digits, and a line adds 13 characters of header and tail: 77
    // characters per 32 bytes for 24-bit addresses (2.41 a byte), so 5/2 of the data size plus 64
    // is enough.
    text.reserve(dataBytes * 5 / 2 + 64);
    uint32_t state = 12345;
    char line[128];
    for (uint32_t a = base; a < base + dataBytes; a += 32) {
        // Both bases are 4 KiB aligned and lines step by 32, so one line in every 4 KiB block
        // lands at offset 0x800 and is left out, leaving a gap.
        if ((a & 0xFFF) == 0x800) continue;
        // The count is the address bytes plus 32 data bytes plus one checksum byte: 3+32+1 = 36
        // for S2 lines, 2+32+1 = 35 for S1 lines.
        int n = std::snprintf(line, sizeof line, wide ? "S2%02X%06X" : "S1%02X%04X", wide ? 36 : 35, a);
        for (int i = 0; i < 32; ++i) {
            // A fixed seed makes the data the same on every run; each byte takes bits 16 to 23 of
            // the state.
            state = state * 1103515245u + 12345u;
            n += std::snprintf(line + n, sizeof line - n, "%02X", (state >> 16) & 0xFF);
        }
        std::snprintf(line + n, sizeof line - n, "00\n");  // checksums are not read
        text += line;
    }
    // The termination record matches the data records: S8 after S2 lines, S9 after S1 lines.
    text += wide ? "S804000000FB\n" : "S9030000FC\n";
    return text;
}

struct Setup {
    Setup()
    {
        // The process id in the name keeps two runs at once from sharing files.
        dir = fs::temp_directory_path() / ("zorvan-bench-convert-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        wideFile = (dir / "wide.s19").string();
        narrowFile = (dir / "narrow.s19").string();
        // The wide file covers 0x010000 to 0x110000 and the narrow one 0x4000 to 0xFF00.
        std::ofstream(wideFile, std::ios::binary) << MakeFirmware(true, 0x010000, 1u << 20);
        std::ofstream(narrowFile, std::ios::binary) << MakeFirmware(false, 0x4000, 0xBF00);
    }
    ~Setup() { fs::remove_all(dir); }
    fs::path dir;
    std::string wideFile, narrowFile;
};

Setup& Files()
{
    // The files are built on the first call only and removed by the destructor at exit.
    static Setup setup;
    return setup;
}

ModelProfile Profile(bool wide, int32_t rawDataSize)
{
    ModelProfile p;
    p.RAWDATASIZE = rawDataSize;
    p.ROMTAIL = wide ? 0x1FFFF0 : 0xFFF0;
    p.ROMHEAD = wide ? 0x010000 : 0x4000;
    p.IAPMARK = wide ? 0x100000 : 0xF000;
    p.IAPSTART = wide ? 0x1F0000 : 0xFF00;
    p.PAGESIZE = 512;
    return p;
}

// Every message is answered Ok at once, so no prompt can block a timed loop.
struct Quiet : Messenger {
    MsgAnswer Present(const OperatorMessage&) override { return MsgAnswer::Ok; }
};

// The files are made before the first timed loop starts (see main).
const std::string& FileFor(bool wide) { return wide ? Files().wideFile : Files().narrowFile; }

void SetBytes(benchmark::State& state, bool wide)
{
    // Every benchmark counts the whole S-record file each iteration, even stages that never read
    // it, so the rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fs::file_size(FileFor(wide))));
}

// The profile for the benchmark's arguments: 24-bit file (1) or 16-bit file (0), record size.
ModelProfile ProfileFor(const benchmark::State& state)
{
    return Profile(state.range(0) != 0, static_cast<int32_t>(state.range(1)));
}

void BM_S19FileReader(benchmark::State& state)
{
    const bool wide = state.range(0) != 0;
    Quiet q;
    S19FileReader reader(wide, q);
    FirmwareBytes bytes;
    for (auto _ : state) {
        if (!reader.ReadFile(FileFor(wide), bytes)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes.Values());
    }
    SetBytes(state, wide);
}

void BM_RecordPackerAndLoaderOrder(benchmark::State& state)
{
    const bool wide = state.range(0) != 0;
    const ModelProfile p = ProfileFor(state);
    Quiet q;
    FirmwareBytes bytes;
    // The reading is done once, outside the loop, so only packing and ordering are timed.
    S19FileReader(wide, q).ReadFile(FileFor(wide), bytes);
    RecordPacker packer(p.RAWDATASIZE, q);
    const LoaderOrder order(p);
    std::vector<TransferRecord> records;
    bool ready = true;
    for (auto _ : state) {
        if (!packer.Pack(bytes, records)) state.SkipWithError("packing failed");
        // Arrange is the left operand so it still runs on every iteration after one has failed; a
        // single not-ready pass marks the whole run.
        ready = order.Arrange(records) && ready;
    }
    if (!ready) state.SkipWithError("image not ready");
    // This is the record count left by the last iteration.
    state.counters["records"] = static_cast<double>(records.size());
    SetBytes(state, wide);
}

void BM_ImageWriter(benchmark::State& state)
{
    const bool wide = state.range(0) != 0;
    const ModelProfile p = ProfileFor(state);
    Quiet q;
    FirmwareBytes bytes;
    S19FileReader(wide, q).ReadFile(FileFor(wide), bytes);
    std::vector<TransferRecord> records;
    // The packing and ordering here set up the writer and are not timed; their results are not
    // checked.
    RecordPacker(p.RAWDATASIZE, q).Pack(bytes, records);
    LoaderOrder(p).Arrange(records);
    ImageWriter writer(bytes, records, p.RAWDATASIZE, q);
    std::vector<uint8_t> image;
    for (auto _ : state) {
        if (!writer.WriteFiles(Files().dir.string(), true, image)) state.SkipWithError("write failed");
    }
    SetBytes(state, wide);
}

void BM_FirmwareConverter(benchmark::State& state)
{
    const bool wide = state.range(0) != 0;
    const ModelProfile p = ProfileFor(state);
    Quiet q;
    FirmwareConverter xfer(p, q);
    for (auto _ : state) {
        // The run fails when Convert returns false and also when it succeeds but the result is not
        // ready.
        if (!xfer.Convert(FileFor(wide), Files().dir.string()) || !xfer.Result().ready)
            state.SkipWithError("open failed");
    }
    SetBytes(state, wide);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"wide", "record"});
    // 24-bit addresses with 16- and 32-byte records, 16-bit addresses with 16- and 128-byte
    // records.
    b->Args({1, 16})->Args({1, 32})->Args({0, 16})->Args({0, 128});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_S19FileReader)->Apply(Sizes);
BENCHMARK(BM_RecordPackerAndLoaderOrder)->Apply(Sizes);
BENCHMARK(BM_ImageWriter)->Apply(Sizes);
BENCHMARK(BM_FirmwareConverter)->Apply(Sizes);

int main(int argc, char** argv)
{
    // The files are made before Initialize, so their creation falls outside every timing.
    Files();
    benchmark::Initialize(&argc, argv);
    // Arguments the library does not recognise end the program with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
