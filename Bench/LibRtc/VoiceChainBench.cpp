/// \file How much each stage of the send path costs speech, against the built-in encoder alone in the same run:
/// espeak-ng phrases (Tests/Support/voice_measure.py speech, three voices), each after a second of silence, through the
/// library's capture processing (FAudioProcessing, as a connection starts it) and its Opus encoder and decoder
/// (32 kbps, 20 ms, in-band FEC, DTX, as the room's defaults drive them), with no network in between, measured by
/// voice_measure.py as the live voice test measures what a listener heard: log-spectral distance, quiet voiced frames
/// and the level's swing within a phrase. The rows: the encoder alone (the baseline); the processing with none of its
/// switches (the high-pass filter and the 48 kHz band split); noise suppression; gain control; the room's default (echo
/// cancellation, gain control, noise suppression); for scale, the encoder planning for 5 % loss (what a reported loss
/// makes it spend on in-band FEC); and libopus at its own default rate with no FEC or DTX, as an aiortc peer encodes
/// (about 100 kbps, near transparent), which shows what the measure reads for coding no listener would fault. Each
/// processing row also measures the processing's output before the encoder. A run checks that every frame was processed
/// and every packet decoded, and that the tool measured every take; else the program fails. The figures are printed
/// beside the baseline's, without targets: what a listener can fault is judged by the live voice test, over the
/// network, and a distance read here has no bound of its own. The short run (TAV_BENCH_SHORT) has one talker's 4 s.
#include "Bench/Support/BenchSupport.h"
#include "LibRtc/WebRtc/AudioProcessing.h"
#include "LibRtc/WebRtc/OpusAudioCodec.h"
#include "Tests/Support/WaveFile.h"

#include <opus.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace LibRtc;

namespace
{
constexpr int Rate = 48000;
const int Talkers = TavBench::Sized(3, 1);
const int SpeechSeconds = TavBench::Sized(14, 4);
// A second of silence before the speech: a room's capture runs from the join, and the live test leaves out a take's
// first second. Speech from the very first frame would read the noise suppressor's start: at its gentle level it
// takes up to 5 dB off the first phrase, most of it in the first 400 ms.
constexpr size_t LeadInSamples = Rate;

struct FRow
{
    const char* Name;
    bool bProcessing;
    FAudioProcessingConfig Config;
    int PlannedLossPercent;
    // libopus as it comes, in place of the built-in encoder's settings.
    bool bOwnRate = false;
};

struct FFigures
{
    double LsdDb = 0;
    double QuietShare = 0;
    double SwingDb = 0;
};

std::vector<int16_t> ReadMonoWave(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::vector<int16_t> Samples;
    // The tool writes a plain 44-byte header.
    if (Bytes.size() > 44)
    {
        Samples.resize((Bytes.size() - 44) / 2);
        std::memcpy(Samples.data(), Bytes.data() + 44, Samples.size() * 2);
    }
    return Samples;
}

// The first number after Key in the tool's JSON, or false.
bool ReadNumber(const std::string& Json, const char* Key, double& Value)
{
    const size_t At = Json.find(std::string("\"") + Key + "\": ");
    if (At == std::string::npos)
        return false;
    char* End = nullptr;
    const char* Start = Json.c_str() + At + std::strlen(Key) + 4;
    Value = std::strtod(Start, &End);
    return End != Start;
}

// One talker's speech through the row's stages; the heard left channel, or empty when a stage failed. Processed: the
// left channel as the processing left it, before the encoder.
std::vector<int16_t> RunChain(const FRow& Row, const std::vector<int16_t>& Speech, std::vector<int16_t>& Processed,
                              std::string& Failed)
{
    FAudioProcessing Processing;
    if (Row.bProcessing && !Processing.Start(Row.Config))
    {
        Failed = "the processing did not start";
        return {};
    }
    FOpusEncoderSettings Settings;
    Settings.bDtx = true;
    FOpusAudioEncoder Encoder;
    FOpusAudioDecoder Decoder;
    int Error = OPUS_OK;
    std::unique_ptr<OpusEncoder, void (*)(OpusEncoder*)> OwnRate(
        Row.bOwnRate ? opus_encoder_create(Rate, 2, OPUS_APPLICATION_VOIP, &Error) : nullptr, opus_encoder_destroy);
    const bool bEncoder =
        Row.bOwnRate ? OwnRate != nullptr : Encoder.Start(Settings) && Encoder.SetExpectedLoss(Row.PlannedLossPercent);
    if (!bEncoder || !Decoder.Start())
    {
        Failed = "the codec did not start";
        return {};
    }
    constexpr size_t Frame = Rate / 100;
    constexpr size_t Packet = 2 * Frame;
    std::vector<int16_t> Heard;
    int16_t Stereo[Packet * 2];
    int16_t Decoded[Packet * 2];
    uint8_t Bytes[FOpusAudioEncoder::MaxPacketBytes];
    std::vector<int16_t> Input(LeadInSamples, 0);
    Input.insert(Input.end(), Speech.begin(), Speech.end());
    for (size_t First = 0; First + Packet <= Input.size(); First += Packet)
    {
        for (size_t Index = 0; Index < Packet; ++Index)
            Stereo[2 * Index] = Stereo[2 * Index + 1] = Input[First + Index];
        for (size_t Half = 0; Half < 2; ++Half)
        {
            if (Row.bProcessing && !Processing.ProcessCapture(Stereo + Half * Frame * 2, Frame, 2, Rate))
            {
                Failed = "a frame was left unprocessed";
                return {};
            }
        }
        for (size_t Index = 0; Index < Packet; ++Index)
            Processed.push_back(Stereo[2 * Index]);
        const int Size = OwnRate ? opus_encode(OwnRate.get(), Stereo, int(Packet), Bytes, sizeof(Bytes))
                                 : Encoder.Encode(Stereo, Bytes, sizeof(Bytes));
        // A DTX frame is not sent: the receiver conceals it.
        const int Samples = Size > 0    ? Decoder.Decode(Bytes, size_t(Size), Decoded, int(Packet))
                            : Size == 0 ? Decoder.DecodeLost(nullptr, 0, Decoded, int(Packet))
                                        : -1;
        if (Samples != int(Packet))
        {
            Failed = "a packet was not coded";
            return {};
        }
        for (size_t Index = 0; Index < Packet; ++Index)
            Heard.push_back(Decoded[2 * Index]);
    }
    Processed.erase(Processed.begin(), Processed.begin() + std::ptrdiff_t(LeadInSamples));
    Heard.erase(Heard.begin(), Heard.begin() + std::ptrdiff_t(LeadInSamples));
    return Heard;
}

bool Measure(const std::string& Tool, const std::string& HeardPath, const std::string& SentPath, FFigures& Out)
{
    const std::string Command = "/usr/bin/python3 " + Tool + " measure " + HeardPath + " " + SentPath;
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe)
        return false;
    std::string Json;
    char Buffer[4096];
    while (std::fgets(Buffer, sizeof(Buffer), Pipe) != nullptr)
        Json += Buffer;
    return pclose(Pipe) == 0 && ReadNumber(Json, "lsd_db", Out.LsdDb) &&
           ReadNumber(Json, "quiet_share", Out.QuietShare) && ReadNumber(Json, "swing_db", Out.SwingDb);
}
} // namespace

int main()
{
    if (std::system("command -v espeak-ng >/dev/null") != 0)
        return TavBench::Skipped("espeak-ng is not installed (scripts/install-deps.sh installs it): nothing measured");
    const std::string Tool = std::string(TAV_SOURCE_DIR) + "/Tests/Support/voice_measure.py";
    char Template[] = "/tmp/tav-voice-chain-XXXXXX";
    if (mkdtemp(Template) == nullptr)
        return 1;
    const std::string Folder = Template;
    std::vector<std::vector<int16_t>> Speech;
    for (int Talker = 1; Talker <= Talkers; ++Talker)
    {
        const std::string Path = Folder + "/sent-" + std::to_string(Talker) + ".wav";
        const std::string Command = "/usr/bin/python3 " + Tool + " speech " + Path + " " + std::to_string(Talker) +
                                    " " + std::to_string(SpeechSeconds);
        if (!TavBench::Check(std::system(Command.c_str()) == 0,
                             "the tool made talker " + std::to_string(Talker) + "'s speech"))
            return TavBench::OwnExitStatus();
        Speech.push_back(ReadMonoWave(Path));
    }

    FAudioProcessingConfig None;
    FAudioProcessingConfig Suppression;
    Suppression.bNoiseSuppression = true;
    FAudioProcessingConfig Gain;
    Gain.bGainControl = true;
    FAudioProcessingConfig Room;
    Room.bEchoCancellation = Room.bGainControl = Room.bNoiseSuppression = true;
    const FRow Rows[] = {
        {"encoder alone (baseline)", false, None, 0},      {"processing, no switch", true, None, 0},
        {"noise suppression", true, Suppression, 0},       {"gain control", true, Gain, 0},
        {"room default (EC, AGC, NS)", true, Room, 0},     {"encoder, 5 % loss planned", false, None, 5},
        {"libopus at its own rate", false, None, 0, true},
    };
    std::printf("%-28s %-18s %-15s %-18s %-15s %s\n", "stage", "LSD dB (3 voices)", "quiet frames %", "swing dB",
                "vs baseline", "processing alone: LSD dB, swing dB");
    std::vector<FFigures> Baseline(static_cast<size_t>(Talkers));
    for (const FRow& Row : Rows)
    {
        std::vector<FFigures> Figures(static_cast<size_t>(Talkers));
        std::vector<FFigures> Alone(static_cast<size_t>(Talkers));
        std::string Failed;
        for (int Talker = 0; Talker < Talkers && Failed.empty(); ++Talker)
        {
            std::vector<int16_t> Processed;
            const std::vector<int16_t> Heard = RunChain(Row, Speech[size_t(Talker)], Processed, Failed);
            const std::string SentPath = Folder + "/sent-" + std::to_string(Talker + 1) + ".wav";
            const std::string HeardPath = Folder + "/heard.wav";
            const std::string ProcessedPath = Folder + "/processed.wav";
            TavTest::WriteMonoWave(HeardPath, Heard, Rate);
            TavTest::WriteMonoWave(ProcessedPath, Processed, Rate);
            if (Failed.empty() && (!Measure(Tool, HeardPath, SentPath, Figures[size_t(Talker)]) ||
                                   (Row.bProcessing && !Measure(Tool, ProcessedPath, SentPath, Alone[size_t(Talker)]))))
                Failed = "the tool measured nothing";
        }
        if (!TavBench::Check(Failed.empty(), std::string(Row.Name) + ": " + Failed))
            continue;
        if (&Row == &Rows[0])
            Baseline = Figures;
        // Each figure for every talker.
        const auto Each = [&](const char* Format, auto&& Value)
        {
            std::string Out;
            for (int Talker = 0; Talker < Talkers; ++Talker)
            {
                char One[16];
                std::snprintf(One, sizeof(One), Format, Value(Talker));
                Out += (Talker ? " " : "") + std::string(One);
            }
            return Out;
        };
        const std::string Lsd = Each("%.2f", [&](int Talker) { return Figures[size_t(Talker)].LsdDb; });
        const std::string Quiet = Each("%.1f", [&](int Talker) { return 100 * Figures[size_t(Talker)].QuietShare; });
        const std::string Swing = Each("%.2f", [&](int Talker) { return Figures[size_t(Talker)].SwingDb; });
        const std::string Processing =
            Row.bProcessing ? Each("%.2f", [&](int Talker) { return Alone[size_t(Talker)].LsdDb; }) + ", " +
                                  Each("%.2f", [&](int Talker) { return Alone[size_t(Talker)].SwingDb; })
                            : std::string();
        double LsdDelta = 0, SwingDelta = 0;
        for (int Talker = 0; Talker < Talkers; ++Talker)
        {
            LsdDelta += (Figures[size_t(Talker)].LsdDb - Baseline[size_t(Talker)].LsdDb) / Talkers;
            SwingDelta += (Figures[size_t(Talker)].SwingDb - Baseline[size_t(Talker)].SwingDb) / Talkers;
        }
        char Delta[32];
        std::snprintf(Delta, sizeof(Delta), "%+.2f / %+.2f", LsdDelta, SwingDelta);
        std::printf("%-28s %-18s %-15s %-18s %-15s %s\n", Row.Name, Lsd.c_str(), Quiet.c_str(), Swing.c_str(), Delta,
                    Processing.c_str());
    }
    std::system(("rm -rf " + Folder).c_str());
    return TavBench::OwnExitStatus();
}
