#pragma once
// What the reader, the entry stream, the writer and the in-place replacement share: record
// sizes, little-endian fields, the encoding of central and end records, and the writing of one
// entry.

#include "package/zip_archive.h"
#include "byte_reader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <zlib.h>

namespace quizrun::zip {

inline constexpr std::size_t kEndRecordSize = 22;
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::uint32_t kDescriptorSignature = 0x08074B50u;
inline constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

inline std::size_t centralRecordSize(const ZipEntry &e)
{
    return kCentralHeaderSize + e.name.size() + e.extra.size() + e.comment.size();
}

void appendCentral(std::string &out, const ZipEntry &e, std::uint32_t signature);
void appendEnd(std::string &out, std::size_t count, std::uint64_t cdSize, std::uint64_t cdOffset,
               std::string_view comment, std::uint32_t signature);

// The owner of one raw deflate stream (no zlib header), compressing or decompressing.
class ZStream
{
public:
    ZStream() = default;
    ~ZStream()
    {
        if (m_state == State::Deflating)
            deflateEnd(&m_zs);
        else if (m_state == State::Inflating)
            inflateEnd(&m_zs);
    }
    ZStream(const ZStream &) = delete;
    ZStream &operator=(const ZStream &) = delete;
    bool startDeflate(int level)
    {
        if (deflateInit2(&m_zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        m_state = State::Deflating;
        return true;
    }
    bool startInflate()
    {
        if (inflateInit2(&m_zs, -15) != Z_OK)
            return false;
        m_state = State::Inflating;
        return true;
    }
    z_stream &zs() { return m_zs; }

private:
    enum class State { Idle, Deflating, Inflating };
    z_stream m_zs{};
    State m_state = State::Idle;
};

// Sequential writing at a position of a file. With a budget (crash tests) it writes only as
// many bytes as the budget allows and then reports that it was stopped.
class TailWriter
{
public:
    TailWriter(int fd, std::uint64_t pos, std::int64_t budget) : m_fd(fd), m_pos(pos), m_budget(budget) {}

    // False on a failure: stopped() or errnoValue() tells which.
    bool write(const void *data, std::size_t n);
    bool writeAt(std::uint64_t pos, const void *data, std::size_t n);
    // One more step (the commit) counted as one byte of the budget.
    bool step();
    std::uint64_t pos() const { return m_pos; }
    bool stopped() const { return m_stopped; }
    // The failure as an error: Cancelled when the budget stopped it, else the system's.
    Error failure(const std::string &what) const;

private:
    bool spend(std::size_t n, const void *data, std::uint64_t pos);

    int m_fd;
    std::uint64_t m_pos;
    std::int64_t m_budget;
    bool m_stopped = false;
    int m_errno = 0;
};

// Size and CRC-32 of an input, read once before anything is written.
Status measureInput(const ZipInput &input, std::uint64_t &size, std::uint32_t &crc);

// Bytes of the input read so far; false stops the write.
using InputProgress = std::function<bool(std::uint64_t)>;

// Writes one entry (local header, encryption header, data) at the writer's position with the
// fields of the authoring tool and fills entry with its central directory fields. what names
// the file written, for messages.
Status writeEntry(TailWriter &w, const std::string &what, const ZipInput &input, const std::string &password,
                  int level, std::uint32_t localSig, ZipEntry &entry, const InputProgress &progress = {});

} // namespace quizrun::zip
