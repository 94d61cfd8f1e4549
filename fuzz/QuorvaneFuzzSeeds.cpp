// Writes the seed corpora of the fuzz targets, one folder each under the folder given as the
// argument: images/, messages/, preferences/, update/, lyrics/, lyrics-answers/ and tags/. Every
// seed is made here from the real encoders and writers; `scripts/fuzz.sh --write-seeds` writes
// them into fuzz/seeds/, where they are committed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HostMessageScript.h"
#include "TaggedTrackFiles.h"
#include "TestPictureFiles.h"
#include "iTunesVisualAPI.h"

using namespace QuorvaneTest;
using namespace QuorvaneFuzz;

namespace {

// The name becomes the file name inside the target's folder, so it must be unique within one list.
// The bytes are a counted std::string, which lets encoded pictures and audio keep their zero
// bytes; a seed given as a plain literal would end at its first zero.
struct Seed {
    const char* name;
    std::string bytes;
};

// mkdir makes a single level, so the parent must exist already, and its result is ignored because
// the folder may be there from an earlier run. The length of the list is returned for the total
// main prints.
std::size_t writeSeeds(const std::string& folder, const std::vector<Seed>& seeds) {
    ::mkdir(folder.c_str(), 0755);
    for (const Seed& seed : seeds) writeFile(folder + "/" + seed.name, seed.bytes);
    return seeds.size();
}

std::vector<Seed> imageSeeds() {
    const TestPicture small = makeQuadrantPicture(16, 12, true);
    // Sides of 9 and 7 are not multiples of 8, so a JPEG has to pad its 8x8 blocks: 9 pixels
    // across need two blocks, the second holding one real column.
    const TestPicture odd = makeQuadrantPicture(9, 7, false);
    return {
        {"baseline.jpg", encodeJPEG(small, JPEGKind::kBaseline, 80)},
        {"progressive.jpg", encodeJPEG(small, JPEGKind::kProgressive, 80)},
        {"grey.jpg", encodeJPEG(odd, JPEGKind::kGreyscale, 70)},
        {"cmyk.jpg", encodeJPEG(odd, JPEGKind::kAdobeCMYK, 70)},
        {"alpha.png", encodePNG(small, PNGKind::kTrueColourWithAlpha)},
        {"opaque.png", encodePNG(odd, PNGKind::kTrueColour)},
        {"grey.png", encodePNG(odd, PNGKind::kGreyscale)},
        {"palette.png", encodePNG(small, PNGKind::kPalette)},
    };
}

// Writes the track fields in one fixed order. A nameCount other than -1 is handed to putText with
// the name, so a script can state a count that differs from the text. Only kWithStream changes the
// layout, by adding four more texts at the end.
void putTrack(ScriptWriter& script, Operation operation, uint8_t flags, const std::string& name, int nameCount = -1) {
    script.put<uint8_t>(operation).put<uint8_t>(flags);
    script.putText(name, nameCount).putText("Artist").putText("Album").putText("Composer");
    script.put<uint16_t>(2024).put<uint32_t>(180000).put<uint32_t>(0).put<uint32_t>(0).put<uint64_t>(4321000);
    if (flags & kWithStream)
        script.putText("Stream title").putText("http://radio.example/stream").putText("Now playing").putText("Radio");
}

// The channel counts are written as given, without clamping, so a script can ask for more than the
// audio block has. Position 200 is written as 20 and then 200.
void putPulse(ScriptWriter& script, uint8_t waveformChannels, uint8_t spectrumChannels, uint32_t position) {
    script.put<uint8_t>(kPulse).put<uint8_t>(0).put<uint8_t>(waveformChannels).put<uint8_t>(spectrumChannels);
    // The count of 4 must match the bytes that follow, or the reader would take the next fields
    // from the wrong place.
    script.put<uint16_t>(4).putBytes(std::string("\x10\x80\xF0\x40", 4));
    script.put<uint32_t>(position / 10).put<uint32_t>(position);
}

void putCover(ScriptWriter& script, OSType format, const std::string& bytes) {
    script.put<uint8_t>(kCoverArt).put<uint8_t>(0).put<uint32_t>(format);
    // The length field has 16 bits, so a cover may have at most 65535 bytes; the tiny pictures
    // used here keep that rule.
    script.put<uint16_t>(static_cast<uint16_t>(bytes.size())).putBytes(bytes);
}

// The size of the record is a parameter of its own so that a script can claim another size than
// the real one, as the overlong script does with 6.
void putFrame(ScriptWriter& script, uint32_t structSize, int32_t width, int32_t height) {
    script.put<uint8_t>(kFrameChanged).put<uint8_t>(0).put<uint32_t>(structSize);
    script.put<int32_t>(kQuorvaneHostViewOffscreen).put<int32_t>(width).put<int32_t>(height);
}

std::vector<Seed> messageSeeds() {
    const std::string jpeg = encodeJPEG(makeQuadrantPicture(16, 12, false), JPEGKind::kBaseline, 80);
    const std::string png = encodePNG(makeQuadrantPicture(9, 7, true), PNGKind::kTrueColourWithAlpha);
    std::vector<Seed> seeds;

    ScriptWriter session;  // a track as the player plays it
    putTrack(session, kPlay, 0, "First song");
    putCover(session, fourCharCode('J', 'P', 'E', 'G'), jpeg);
    for (uint32_t position = 0; position < 1000; position += 200) putPulse(session, 2, 2, position);
    // The last pulse was at 800, so this moves the position backwards. The operation has no flags
    // byte; its operand follows at once.
    session.put<uint8_t>(kSetPosition).put<uint32_t>(500);
    putFrame(session, sizeof(QuorvaneHostView), 320, 180);
    session.put<uint8_t>(kStop);
    seeds.push_back({"session", session.bytes()});

    ScriptWriter stream;  // a stream, then a change of track
    putTrack(stream, kPlay, kWithStream, "Radio song");
    putPulse(stream, 1, 1, 0);
    putTrack(stream, kChangeTrack, kWithStream, "Next radio song");
    putCover(stream, fourCharCode('P', 'N', 'G', 'f'), png);
    seeds.push_back({"stream", stream.bytes()});

    ScriptWriter overlong;  // counts beyond their fields and the audio block
    // The name has 16 characters but is counted as 4000.
    putTrack(overlong, kPlay, 0, "Counted too long", 4000);
    putPulse(overlong, 200, 3, 40);
    putFrame(overlong, 6, 100, 100);
    overlong.put<uint8_t>(kWindowChanged).put<uint32_t>(1);
    seeds.push_back({"overlong", overlong.bytes()});

    ScriptWriter missing;  // records without their parts, unknown messages
    // The flag does not shorten the message: the empty name, the other texts and the numbers are
    // still written.
    putTrack(missing, kPlay, kWithoutTrack, "");
    // Written by hand because putPulse always sets the flags to 0 and adds channel counts, which
    // this message leaves out.
    missing.put<uint8_t>(kPulse).put<uint8_t>(kWithoutAudioData);
    missing.put<uint8_t>(kCoverArt).put<uint8_t>(kWithoutCoverArt).put<uint32_t>(0).put<uint16_t>(0);
    missing.put<uint8_t>(kFrameChanged).put<uint8_t>(kWithoutView);
    missing.put<uint8_t>(kUnknown).put<uint32_t>(fourCharCode('z', 'z', 'z', 'z'));
    missing.put<uint8_t>(kDeactivate).put<uint8_t>(kDraw).put<uint8_t>(kIdle);
    seeds.push_back({"missing", missing.bytes()});

    ScriptWriter shown;  // shown on a canvas, a track with its cover, frames, hidden again
    // This is the one script that sends kActivate; the others run without it.
    shown.put<uint8_t>(kActivate).put<uint8_t>(0).put<uint8_t>(36).put<uint8_t>(0);
    putTrack(shown, kPlay, 0, "Shown song");
    putCover(shown, fourCharCode('J', 'P', 'E', 'G'), jpeg);
    // Six rounds, at 0 to 500, each with a pulse before its draw, so every frame has new audio
    // data.
    for (uint32_t position = 0; position < 600; position += 100) {
        putPulse(shown, 2, 2, position);
        shown.put<uint8_t>(kDraw);
    }
    // The size changes between two draws, so the draw that follows has to cope with the new
    // canvas.
    putFrame(shown, sizeof(QuorvaneHostView), 80, 64);
    shown.put<uint8_t>(kDraw).put<uint8_t>(kDeactivate);
    seeds.push_back({"shown", shown.bytes()});
    return seeds;
}

// The lines come in two forms, since the fuzzer gives each input to both sides: "key = type value"
// for the plug-in's reader and "NAME=VALUE" for the player's line maker. In the escapes seed the
// doubled backslashes put the escapes themselves into the file, so the reader has to turn \x41
// into "A".
std::vector<Seed> preferenceSeeds() {
    return {
        {"plugin-file",
         "# preferences\n"
         "kTrackInfoFontSize = int 32\n"
         "kCanvasBackgroundColorRed = float 0.047058824\n"
         "kTrackInfoFont = string \"Velmont\"\n"
         "kCheckForUpdate = bool true\n"},
        {"escapes", "kTrackInfoFont = string \"a\\\"b\\\\c\\n\\r\\t\\x41\\xC3\\xBC\"\nkFadeInTimeOnPlayInMS = int -5\n"},
        {"player-assignments",
         "kCoverArtEffectPref=Flag\nkTrackInfoFontSize=40\nkCheckForUpdate=false\nkTrackInfoFont=Deja \"Vu\"\n"},
        {"broken", "= int 3\nkey int 3\nkTrackInfoFontSize = float nan\nkX = string \"unterminated\n\r\n#c\n"},
    };
}

// The not-web seed pairs a high version with pages that are neither http nor https, the case in
// which the fuzzer aborts if a notice is given. In signs the third number, 300000000000, does not
// fit 32 bits, and the bytes C0 AF in not-utf8 are never valid UTF-8.
std::vector<Seed> updateSeeds() {
    return {
        {"newer", "9.9.9|http://www.quorvane.org/more|https://www.quorvane.org/download"},
        {"same", "2.1.7|http://www.quorvane.org/more|http://www.quorvane.org/download\n"},
        {"spaced", "  10 . 0 . 1  |  http://example.org/a  |  http://example.org/b  \r\n"},
        {"not-web", "99.0.0|file:///etc/passwd|javascript:alert(1)"},
        {"signs", "+3.-1.300000000000|http://x|http://y"},
        {"not-utf8", std::string("9.9.9|http://a/\xC0\xAF|http://b/")},
    };
}

std::vector<Seed> lyricsAnswerSeeds() {
    return {
        {"synced", R"({"id":1,"trackName":"Song","artistName":"Artist","albumName":"Album","duration":245,)"
                   R"("instrumental":false,"plainLyrics":"First line\nSecond line\n",)"
                   R"("syncedLyrics":"[00:01.00]First line\n[00:03.50]Second line\n"})"},
        {"plain", R"({"syncedLyrics":null,"plainLyrics":"Only plain \u00fc\ud83c\udfb5\n"})"},
        {"instrumental", R"({"instrumental":true,"syncedLyrics":null,"plainLyrics":null})"},
        {"not-found", R"({"code":404,"name":"TrackNotFound","message":"Failed to find specified track"})"},
        {"wrong-types", R"({"syncedLyrics":5,"plainLyrics":["a"],"instrumental":"yes"})"},
        {"broken", R"({"syncedLyrics":"[00:01.00]a)"},
    };
}

// The separators literal is split because a hex escape takes all hex digits after it: "\xA8b"
// would be one escape, not a byte and a "b". In lrc, "World" has a second time, 9 s, later than
// the lines below it, so text order is not time order. The broken seed has a wrong continuation
// byte, an encoded surrogate, a value above U+10FFFF and a sequence cut short.
std::vector<Seed> lyricsSeeds() {
    return {
        {"plain", "First line\nSecond line with \xC3\xBC\n\nLast line\n"},
        {"crlf", "\xEF\xBB\xBFOne\r\nTwo\rThree\r\n\r\n"},
        {"lrc", "[ar:Someone]\n[ti:Song]\n[00:01.00]Hello\n[00:02.50][00:09.00]World\n[00:04.00]\n[00:05.00]Again\n"},
        {"lrc-long", "[99:59.99]late\n[00:00]early\n[0:7.5]odd\n[00:03.123]millis\n"},
        {"separators", std::string("a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xC2\x85" "d\n\xF0\x9F\x8E\xB5")},
        {"broken", std::string("\xC3\x28 \xED\xA0\x80 \xF4\x90\x80\x80 \xE2\x82")},
    };
}

// A file that cannot be opened gives an empty string, not an error.
std::string fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Writes each track into the scratch folder, reads it back and removes it. A kind that cannot be
// written is reported and left out, so the caller has to check the number of seeds.
std::vector<Seed> tagSeeds(const std::string& scratch) {
    using QuorvaneBench::TrackKind;
    const std::string jpeg = encodeJPEG(makeQuadrantPicture(16, 12, false), JPEGKind::kBaseline, 80);
    const std::string png = encodePNG(makeQuadrantPicture(9, 7, true), PNGKind::kPalette);
    const struct {
        const char* name;
        TrackKind kind;
        // Must follow the order of kExtensions in TrackTagsFuzzer.cpp, where 0 is mp3, 1 flac, 4
        // wav and 5 aiff.
        uint8_t selector;  // the fuzzer's index of the extension
        bool png;
    } kinds[] = {{"tagged.mp3", TrackKind::kMP3, 0, false},
                 {"tagged.flac", TrackKind::kFlac, 1, true},
                 {"tagged.wav", TrackKind::kWave, 4, false},
                 {"tagged.aiff", TrackKind::kAiff, 5, true}};
    std::vector<Seed> seeds;
    for (const auto& kind : kinds) {
        QuorvaneBench::TaggedTrack track;
        track.title = "Title";
        track.artist = "Artist";
        track.album = "Album";
        track.composer = "Composer";
        track.year = 1999;
        track.lyrics = "[00:01.00]Line one\nLine two \xC3\xBC";
        const std::string& cover = kind.png ? png : jpeg;
        track.cover.assign(cover.begin(), cover.end());
        track.coverMimeType = kind.png ? "image/png" : "image/jpeg";
        // At 8000 samples a second this is 400 samples, which keeps the seed small.
        track.seconds = 0.05;
        track.sampleRate = 8000;
        const std::string path = scratch + "/" + kind.name;
        std::string error;
        if (!QuorvaneBench::writeTaggedTrack(path, kind.kind, track, error)) {
            std::fprintf(stderr, "%s: %s\n", kind.name, error.c_str());
            continue;
        }
        // The fuzzer takes the first byte as the selector and the rest as the file, so the
        // selector goes in front.
        seeds.push_back({kind.name, std::string(1, static_cast<char>(kind.selector)) + fileBytes(path)});
        ::unlink(path.c_str());
    }
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    ::mkdir(folder.c_str(), 0755);
    std::size_t count = 0;
    count += writeSeeds(folder + "/images", imageSeeds());
    count += writeSeeds(folder + "/messages", messageSeeds());
    count += writeSeeds(folder + "/preferences", preferenceSeeds());
    count += writeSeeds(folder + "/update", updateSeeds());
    count += writeSeeds(folder + "/lyrics", lyricsSeeds());
    count += writeSeeds(folder + "/lyrics-answers", lyricsAnswerSeeds());
    // The corpus folder itself serves as scratch, so it must exist by now.
    const std::vector<Seed> tags = tagSeeds(folder);
    // 4 is the number of kinds in tagSeeds and must change with it. On failure the six other
    // folders have already been written.
    if (tags.size() != 4) return 1;
    count += writeSeeds(folder + "/tags", tags);
    std::printf("%zu seeds written to %s\n", count, folder.c_str());
    return 0;
}
