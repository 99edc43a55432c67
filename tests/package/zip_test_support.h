#pragma once
// Helpers of the archive tests: files, Info-ZIP as the independent peer, and the exchange of
// record signatures between ordinary zip files and test archives.

#include "package/zip_archive.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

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

} // namespace quizrun::testing
