/*
 * Builds expected file contents as a byte vector through chained calls, each appending at the end,
 * so call order is file order. Integers are written lowest byte first at a chosen width, floats as
 * their raw 32-bit pattern.
 */
#pragma once

#include <cstring>
#include <vector>

// The expected file content, spelled out byte by byte from the format (little
// endian, no padding) without the writer's stream.
struct Bytes
{
    std::vector<unsigned char> bytes;

    Bytes& text(const char* t, bool withZero = false)
    {
        // With withZero the terminating zero is copied as well, for strlen + 1 bytes.
        bytes.insert(bytes.end(), t, t + std::strlen(t) + (withZero ? 1 : 0));
        return *this;
    }
    Bytes& byte(int b)
    {
        bytes.push_back(static_cast<unsigned char>(b));
        return *this;
    }
    // Only the low width bytes are kept; for example, 0x1234 at width 2 appends 0x34 and then
    // 0x12.
    Bytes& little(unsigned long long value, int width)
    {
        for (int i = 0; i < width; ++i)
            bytes.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xff));
        return *this;
    }
    // Casting to unsigned first gives negative values their two's-complement bytes, so -1 writes
    // two 0xff bytes.
    Bytes& i16(int v) { return little(static_cast<unsigned short>(v), 2); }
    Bytes& i32(int v) { return little(static_cast<unsigned int>(v), 4); }
    Bytes& i64(long long v) { return little(static_cast<unsigned long long>(v), 8); }
    Bytes& f32(float v)
    {
        unsigned int bits = 0;
        std::memcpy(&bits, &v, 4);
        return little(bits, 4);
    }
    Bytes& note(float start, float end, int pitch, float volume, float confidence)
    {
        // A note record is 17 bytes: start and end floats, one pitch byte, then volume and
        // confidence floats, with no padding.
        return f32(start).f32(end).byte(pitch).f32(volume).f32(confidence);
    }
};
