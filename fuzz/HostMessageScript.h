#ifndef QuorvaneFuzz_HostMessageScript_h
#define QuorvaneFuzz_HostMessageScript_h

// The byte form of a sequence of host messages, shared by the fuzz target that plays it to the
// plug-in and the program that writes its seeds. Each message is an operation byte followed by
// the fields that operation reads; a field past the end of the bytes reads as zero, so every
// byte string is a valid script.
//
//   kPlay / kChangeTrack: flags (kWithStream, kWithoutTrack), the track's four text fields
//       (name, artist, album, composer), year u16, total/start/stop time u32, size u64, then
//       with kWithStream the stream's four text fields (title, URL, message, name).
//       A text field: the count the record claims (u16, may exceed the field), the number of
//       code units that follow (u8), the units (u16 each).
//   kPulse: flags (kWithoutAudioData), waveform and spectrum channel counts (u8 each, may
//       exceed two), a byte count (u16) and that many bytes repeated over the audio block,
//       time stamp u32, position u32.
//   kCoverArt: flags (kWithoutCoverArt), format u32, byte count (u16), the bytes.
//   kSetPosition: position u32.
//   kFrameChanged: flags (kWithoutView), structSize u32 (at most the record's size), backend
//       i32, width i32, height i32.
//   kWindowChanged: options u32.
//   kStop, kDeactivate, kIdle, kEnable, kDisable: nothing.
//   kDraw: nothing; the host's clock moves on by a frame first.
//   kUnknown: message code u32.
//   kActivate: flags (kFullScreen), width and height (u8 each, the canvas is 64 more pixels in
//       each direction): an offscreen view with the host's clock and a frame sink (played only
//       by the target that shows the visualizer).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace QuorvaneFuzz {

enum Operation : uint8_t {
    kPlay,
    kChangeTrack,
    kPulse,
    kCoverArt,
    kSetPosition,
    kFrameChanged,
    kWindowChanged,
    kStop,
    kDeactivate,
    kIdle,
    kEnable,
    kDisable,
    kDraw,
    kUnknown,
    kActivate,
    kNumberOfOperations
};

constexpr uint8_t kWithStream = 1u << 0;
constexpr uint8_t kWithoutTrack = 1u << 1;
constexpr uint8_t kWithoutAudioData = 1u << 0;
constexpr uint8_t kWithoutCoverArt = 1u << 0;
constexpr uint8_t kWithoutView = 1u << 0;
constexpr uint8_t kFullScreen = 1u << 0;

/// Reads the fields of a script from the front; past the end every field is zero.
class ScriptReader {
public:
    ScriptReader(const uint8_t* data, std::size_t size) : data(data), size(size) {}

    bool atEnd() const { return position >= size; }

    template <typename Value>
    Value take() {
        Value value{};
        const std::size_t count = available(sizeof(Value));
        std::memcpy(&value, data + position, count);
        position += count;
        return value;
    }
    /// Up to count bytes (fewer at the end).
    std::vector<uint8_t> takeBytes(std::size_t count) {
        count = available(count);
        std::vector<uint8_t> bytes(data + position, data + position + count);
        position += count;
        return bytes;
    }

private:
    std::size_t available(std::size_t wanted) const { return position + wanted <= size ? wanted : size - position; }

    const uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

/// Writes a script field by field, in the order the reader takes them.
class ScriptWriter {
public:
    template <typename Value>
    ScriptWriter& put(Value value) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        script.append(bytes, bytes + sizeof(value));
        return *this;
    }
    ScriptWriter& putBytes(const std::string& bytes) {
        script += bytes;
        return *this;
    }
    /// A text field of ASCII or Latin-1 text whose count is claimedCount (the text's own length
    /// when negative).
    ScriptWriter& putText(const std::string& text, int claimedCount = -1) {
        put<uint16_t>(static_cast<uint16_t>(claimedCount < 0 ? static_cast<int>(text.size()) : claimedCount));
        put<uint8_t>(static_cast<uint8_t>(text.size()));
        for (unsigned char c : text) put<uint16_t>(c);
        return *this;
    }
    const std::string& bytes() const { return script; }

private:
    std::string script;
};

}  // namespace QuorvaneFuzz

#endif
