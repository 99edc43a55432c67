#pragma once
// Helpers of the archive tests: files, Info-ZIP as the independent peer, the exchange of
// record signatures between ordinary zip files and test archives, archives built record by
// record, sources that fail, and the fixture of zip tests.

#include "package/file_utils.h"
#include "package/zip_archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quizrun::testing {

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t le32(const std::string &b, std::size_t at)
{
    return std::uint32_t(static_cast<unsigned char>(b[at])) | std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(b[at + 3])) << 24;
}
inline std::uint16_t le16(const std::string &b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
inline void setLe32(std::string &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}
inline void setLe16(std::string &b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}

// Offsets of the records of a well-formed archive: found by walking from the last end record
// through the central directory to the local headers.
struct RecordOffsets
{
    std::size_t end = 0;
    std::vector<std::size_t> central;
    std::vector<std::size_t> local;
};

inline RecordOffsets findRecords(const std::string &b, const ZipSignatures &sigs)
{
    RecordOffsets r;
    std::string endSig(4, '\0');
    setLe32(endSig, 0, sigs.endOrDefault());
    r.end = b.rfind(endSig);
    if (r.end == std::string::npos)
        throw std::runtime_error("no end record");
    const std::size_t count = le16(b, r.end + 10);
    std::size_t p = le32(b, r.end + 16);
    for (std::size_t i = 0; i < count; ++i) {
        if (le32(b, p) != sigs.centralOrDefault())
            throw std::runtime_error("no central header");
        r.central.push_back(p);
        r.local.push_back(le32(b, p + 42));
        p += 46 + le16(b, p + 28) + le16(b, p + 30) + le16(b, p + 32);
    }
    return r;
}

// Rewrites the three signatures of every record from one set to the other.
inline std::string swapSignatures(std::string b, const ZipSignatures &from, const ZipSignatures &to)
{
    const RecordOffsets r = findRecords(b, from);
    for (std::size_t i = 0; i < r.central.size(); ++i) {
        if (le32(b, r.local[i]) != from.localOrDefault())
            throw std::runtime_error("no local header");
        setLe32(b, r.local[i], to.localOrDefault());
        setLe32(b, r.central[i], to.centralOrDefault());
    }
    setLe32(b, r.end, to.endOrDefault());
    return b;
}

inline std::string toTestArchive(const std::string &zip)
{
    return swapSignatures(zip, ZipSignatures{}, kTestArchiveSignatures);
}
inline std::string toOrdinaryZip(const std::string &archive)
{
    return swapSignatures(archive, kTestArchiveSignatures, ZipSignatures{});
}

inline int run(const std::string &command)
{
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string shellQuote(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Builds an archive with Info-ZIP from files (name -> content) written into work/, and returns
// its bytes with the test archive signatures. options go to zip as they are ("-P pw -9").
inline std::string infoZip(const std::string &work, const std::map<std::string, std::string> &files,
                           const std::string &options, const std::string &comment = {})
{
    std::string names;
    for (const auto &[name, content] : files) {
        writeFile(work + name, content);
        names += " " + shellQuote(name);
    }
    const std::string zip = work + "peer.zip";
    std::remove(zip.c_str());
    std::string cmd = "cd " + shellQuote(work) + " && zip -q -X " + options + " peer.zip" + names;
    if (!comment.empty())
        cmd = "printf '%s' " + shellQuote(comment) + " | (" + cmd + " -z)";
    if (run(cmd + " >/dev/null") != 0)
        throw std::runtime_error("zip failed: " + cmd);
    for (const auto &f : files)
        std::remove((work + f.first).c_str());
    std::string bytes = readFile(zip);
    std::remove(zip.c_str());
    return toTestArchive(bytes);
}

// Info-ZIP's test of an archive of ours (signatures exchanged back); 0 when every entry is fine.
inline int unzipTest(const std::string &archiveBytes, const std::string &work, const std::string &password)
{
    const std::string zip = work + "check.zip";
    writeFile(zip, toOrdinaryZip(archiveBytes));
    const int rc = run("unzip -qq -t -P " + shellQuote(password) + " " + shellQuote(zip) + " >/dev/null 2>&1");
    std::remove(zip.c_str());
    return rc;
}

inline const std::string kZipTestPassword = "DontTellMe\x01\xFFsuffix";

// A test archive object with the password set, ready to be opened.
inline ZipArchive testArchive(const std::string &password = kZipTestPassword)
{
    ZipArchive zip(kTestArchiveSignatures);
    zip.setPassword(password);
    return zip;
}

// Raw deflate (no zlib header) of data.
inline std::string deflateRaw(const std::string &data, int level = 9)
{
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline std::uint32_t crcOf(const std::string &data)
{
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
}

// An archive written record by record (not encrypted), so a test can state every field.
struct RawEntry
{
    RawEntry(std::string name_, std::string plain_, std::uint16_t method_ = 8,
             std::optional<std::uint32_t> declaredSize_ = {}, std::optional<std::size_t> sameLocalAs_ = {})
        : name(std::move(name_)), plain(std::move(plain_)), method(method_), declaredSize(declaredSize_),
          sameLocalAs(sameLocalAs_)
    {
    }
    std::string name;
    std::string plain;                         // the content; its CRC and size go into the headers
    std::uint16_t method;                      // 8: plain is deflated, 0: stored
    std::optional<std::uint32_t> declaredSize; // instead of plain.size()
    std::optional<std::size_t> sameLocalAs;    // no own local header: point at that entry's
};

inline std::string rawArchive(const std::vector<RawEntry> &entries, const std::string &comment = {},
                              const ZipSignatures &sigs = kTestArchiveSignatures)
{
    auto put16 = [](std::string &b, std::uint32_t v) {
        b.push_back(static_cast<char>(v));
        b.push_back(static_cast<char>(v >> 8));
    };
    auto put32 = [&](std::string &b, std::uint32_t v) {
        put16(b, v & 0xFFFFu);
        put16(b, v >> 16);
    };
    std::string out, cd;
    std::vector<std::uint32_t> offsets;
    for (const RawEntry &e : entries) {
        const std::string data = e.method == 8 ? deflateRaw(e.plain) : e.plain;
        const std::uint32_t size = e.declaredSize.value_or(static_cast<std::uint32_t>(e.plain.size()));
        // The fields the local and the central header share, from "version needed" on.
        auto shared = [&](std::string &b) {
            put16(b, 20);
            put16(b, 0);
            put16(b, e.method);
            put32(b, 0);
            put32(b, crcOf(e.plain));
            put32(b, static_cast<std::uint32_t>(data.size()));
            put32(b, size);
            put16(b, static_cast<std::uint32_t>(e.name.size()));
        };
        std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        if (e.sameLocalAs) {
            offset = offsets.at(*e.sameLocalAs);
        } else {
            put32(out, sigs.localOrDefault());
            shared(out);
            put16(out, 0);
            out += e.name + data;
        }
        offsets.push_back(offset);
        put32(cd, sigs.centralOrDefault());
        put16(cd, 20);
        shared(cd);
        put32(cd, 0); // extra and comment lengths
        put32(cd, 0); // disk, internal attributes
        put32(cd, 0x20);
        put32(cd, offset);
        cd += e.name;
    }
    const auto cdOffset = static_cast<std::uint32_t>(out.size());
    out += cd;
    put32(out, sigs.endOrDefault());
    put32(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(cd.size()));
    put32(out, cdOffset);
    put16(out, static_cast<std::uint32_t>(comment.size()));
    return out + comment;
}

// Bytes in memory that fail with EIO once failAfter bytes have been read in all; counts what
// was read (also from several threads).
class FailingSource : public ZipSource
{
public:
    explicit FailingSource(Bytes data, std::uint64_t failAfter = ~std::uint64_t(0))
        : m_data(data), m_failAfter(failAfter)
    {
    }
    std::uint64_t size() const override { return m_data.size(); }
    Status readAt(std::uint64_t offset, void *buf, std::size_t n) const override
    {
        if (offset > m_data.size() || n > m_data.size() - offset)
            return zipError(ZipError::Damaged, "outside");
        const std::uint64_t before = m_read->fetch_add(n);
        if (before + n > m_failAfter)
            return systemError(EIO, "cannot read the test source");
        if (n > 0)
            std::memcpy(buf, m_data.data() + offset, n);
        return Ok{};
    }
    // The count of bytes read; it outlives the source (an archive that fails to open drops it).
    std::shared_ptr<const std::atomic<std::uint64_t>> bytesRead() const { return m_read; }

private:
    Bytes m_data;
    std::uint64_t m_failAfter;
    std::shared_ptr<std::atomic<std::uint64_t>> m_read = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// The set-up of zip tests: a private folder with work/ (inputs, archives) and out/ (extraction).
class ZipFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto made = TempFolder::create();
        ASSERT_TRUE(made.ok());
        m_tmp.emplace(std::move(*made));
        work = m_tmp->path() + "work/";
        out = m_tmp->path() + "out/";
        std::filesystem::create_directory(work);
        std::filesystem::create_directory(out);
    }

    std::string saveArchive(const std::string &bytes, const std::string &name = "test.arc")
    {
        writeFile(work + name, bytes);
        return work + name;
    }

    // Everything in out/, hidden temporary files included.
    std::vector<std::string> outFiles() const
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(out))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::optional<TempFolder> m_tmp;
    std::string work, out;
};

} // namespace quizrun::testing
