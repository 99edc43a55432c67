#include "present/embedded_document.h"

#include "package/bytes.h"
#include "package/file_utils.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace quizrun {

namespace {

constexpr std::size_t kHeaderBytes = 12;
// Walk of the storage tree: how deep below the root, and how many entries in all are looked at.
constexpr int kMaxStorageDepth = 4;
constexpr std::size_t kMaxEntriesVisited = 4096;
// The class name stream is small; what lies beyond this is never read.
constexpr std::size_t kMaxCompObjBytes = 64u << 10;
constexpr std::size_t kMaxClassNameBytes = 256;

constexpr std::uint32_t kCfMetafilePict = 3;
constexpr std::uint32_t kCfDib = 8;
constexpr std::uint32_t kCfEnhMetafile = 14;
constexpr std::uint32_t kAspectContent = 1;
constexpr std::uint32_t kAspectIcon = 4;

Error damaged(std::string detail) { return makeError(MediaError::Damaged, std::move(detail)); }

// ---- libgsf ownership and its messages ----------------------------------------------------------

struct GObjectUnref
{
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
using InputPtr = std::unique_ptr<GsfInput, GObjectUnref>;
using InfilePtr = std::unique_ptr<GsfInfile, GObjectUnref>;

struct GErrorFree
{
    void operator()(GError *e) const
    {
        if (e)
            g_error_free(e);
    }
};

// libgsf reports damaged files with g_warning, in its own log domains and, from its generic
// infile code, in the default (unnamed) domain. While a thread reads a document those messages
// are collected for the error detail instead of reaching stderr; on other threads, and outside a
// read, they go to GLib's default handler as before. Handlers per domain, installed once, are the
// narrowest hook GLib offers: a writer function or a default handler would take every message
// of the process, and could be set only once.
thread_local std::string *t_gsfMessages = nullptr;

void gsfLogHandler(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    if (t_gsfMessages) {
        if (t_gsfMessages->size() < 1024 && message) {
            if (!t_gsfMessages->empty())
                t_gsfMessages->append("; ");
            t_gsfMessages->append(message);
        }
        return;
    }
    g_log_default_handler(domain, level, message, nullptr);
}

void installGsfLogHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char *domain : {"libgsf:msole", "libgsf", static_cast<const char *>(nullptr)})
            g_log_set_handler(domain, levels, gsfLogHandler, nullptr);
    });
}

class GsfMessageCapture
{
public:
    GsfMessageCapture()
    {
        installGsfLogHandler();
        m_previous = t_gsfMessages;
        t_gsfMessages = &m_messages;
    }
    ~GsfMessageCapture() { t_gsfMessages = m_previous; }
    GsfMessageCapture(const GsfMessageCapture &) = delete;
    GsfMessageCapture &operator=(const GsfMessageCapture &) = delete;
    const std::string &messages() const { return m_messages; }

private:
    std::string m_messages;
    std::string *m_previous = nullptr;
};

// ---- the compound file's structure, checked before libgsf sees it ------------------------------

constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;

// The header, the sector allocation table and the directory tree are checked against the file
// before libgsf opens it: table sizes within the file, every chain inside the file and free of
// cycles, and a directory whose entries form a tree (each entry reached once from the root, the
// root without siblings) of at most kMaxDirectoryEntries entries and kMaxDirectoryDepth links from
// the root to its deepest entry. libgsf leaks the entries of a directory that reaches one entry
// twice or gives the root a sibling, allocates tables as large as the header claims, and follows
// the links of the directory (left and right siblings as well as children) recursively, one stack
// frame per link: a chain of tens of thousands of entries ran the stack out. Here such files are
// refused with a clear reason. The work is linear in the size of the file.
//
// The siblings of a storage form a red-black tree, at most 2 * log2(n + 1) deep for n siblings
// when balanced; some writers leave it a plain chain, so the depth bound leaves room for chains of
// a few hundred entries, far more than an embedded object holds.
constexpr std::size_t kMaxDirectoryEntries = 16384;
constexpr std::size_t kMaxDirectoryDepth = 512;
class CompoundFileCheck
{
public:
    explicit CompoundFileCheck(std::span<const std::byte> cfb) : m_cfb(cfb) {}

    std::optional<Error> run()
    {
        static constexpr std::array<unsigned char, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0,
                                                                    0xA1, 0xB1, 0x1A, 0xE1};
        if (m_cfb.size() < 8 || std::memcmp(m_cfb.data(), kSignature.data(), kSignature.size()) != 0)
            return damaged("the object data is not a compound file");
        if (m_cfb.size() < 512)
            return damaged("the compound file header is cut off");
        const std::uint32_t major = le16At(m_cfb, 26);
        const std::uint32_t sectorShift = le16At(m_cfb, 30);
        if (le16At(m_cfb, 28) != 0xFFFE || (major != 3 && major != 4) || (sectorShift != 9 && sectorShift != 12) ||
            le16At(m_cfb, 32) != 6 || le32At(m_cfb, 56) != 4096)
            return damaged("the compound file header is invalid");
        m_sectorSize = std::size_t{1} << sectorShift;
        if (m_cfb.size() < m_sectorSize)
            return damaged("the compound file header is cut off");
        m_sectors = (m_cfb.size() - m_sectorSize) / m_sectorSize; // whole sectors after the header

        const std::uint32_t fatSectors = le32At(m_cfb, 44);
        const std::uint32_t miniFatSectors = le32At(m_cfb, 64);
        const std::uint32_t difatSectors = le32At(m_cfb, 72);
        if (fatSectors > m_sectors || miniFatSectors > m_sectors || difatSectors > m_sectors)
            return damaged("the compound file's tables are larger than the file");
        if (!readFat(fatSectors, le32At(m_cfb, 68), difatSectors))
            return damaged("the compound file's allocation table is damaged");

        std::vector<std::uint32_t> directorySectors;
        if (!chain(le32At(m_cfb, 48), directorySectors) || directorySectors.empty())
            return damaged("the compound file's directory is damaged");
        if (directorySectors.size() > kMaxDirectoryEntries / (m_sectorSize / 128))
            return damaged("the compound file's directory has more than " + std::to_string(kMaxDirectoryEntries) +
                           " entries");
        bool tooDeep = false;
        if (!checkDirectory(directorySectors, tooDeep))
            return damaged(tooDeep ? "the compound file's directory tree is deeper than " +
                                         std::to_string(kMaxDirectoryDepth) + " levels"
                                   : std::string("the compound file's directory is not a tree"));
        return std::nullopt;
    }

private:
    std::span<const std::byte> sector(std::uint32_t id) const
    {
        return m_cfb.subspan(m_sectorSize * (std::size_t{id} + 1), m_sectorSize);
    }

    bool readFat(std::uint32_t fatSectors, std::uint32_t difatStart, std::uint32_t difatSectors)
    {
        std::vector<std::uint32_t> fatIds;
        for (std::size_t i = 0; i < 109 && fatIds.size() < fatSectors; ++i)
            fatIds.push_back(le32At(m_cfb, 76 + 4 * i));
        std::uint32_t next = difatStart;
        const std::size_t perSector = m_sectorSize / 4 - 1;
        for (std::uint32_t n = 0; fatIds.size() < fatSectors; ++n) {
            if (n >= difatSectors || next >= m_sectors)
                return false;
            const auto s = sector(next);
            for (std::size_t i = 0; i < perSector && fatIds.size() < fatSectors; ++i)
                fatIds.push_back(le32At(s, 4 * i));
            next = le32At(s, 4 * perSector);
        }
        m_fat.reserve(fatIds.size() * (m_sectorSize / 4));
        for (std::uint32_t id : fatIds) {
            if (id >= m_sectors)
                return false;
            const auto s = sector(id);
            for (std::size_t i = 0; i < m_sectorSize / 4; ++i)
                m_fat.push_back(le32At(s, 4 * i));
        }
        return true;
    }

    // The sectors of the chain from start; false when it leaves the file or the table, or loops.
    bool chain(std::uint32_t start, std::vector<std::uint32_t> &out) const
    {
        for (std::uint32_t id = start; id != 0xFFFFFFFE;) {
            if (id > kMaxRegularSector || id >= m_sectors || id >= m_fat.size() || out.size() >= m_sectors)
                return false;
            out.push_back(id);
            id = m_fat[id];
        }
        return true;
    }

    // Walks the tree from the root without recursion; tooDeep tells a tree too deep from one that
    // is not a tree at all.
    bool checkDirectory(const std::vector<std::uint32_t> &sectors, bool &tooDeep) const
    {
        const std::size_t perSector = m_sectorSize / 128;
        const std::size_t count = sectors.size() * perSector;
        auto entry = [&](std::size_t i) { return sector(sectors[i / perSector]).subspan((i % perSector) * 128, 128); };
        if (std::to_integer<int>(entry(0)[66]) != 5)
            return false; // the first entry is the root storage
        std::vector<bool> seen(count, false);
        std::vector<std::pair<std::uint32_t, std::size_t>> pending = {{0, 0}}; // entry, links from the root
        seen[0] = true;
        while (!pending.empty()) {
            const auto [index, depth] = pending.back();
            const auto e = entry(index);
            const bool root = index == 0;
            pending.pop_back();
            const int type = std::to_integer<int>(e[66]);
            if (!root && type != 1 && type != 2)
                return false;
            for (std::size_t field : {68u, 72u, 76u}) {
                const std::uint32_t link = le32At(e, field);
                if (link == kNoStream)
                    continue;
                if (root && field != 76)
                    return false; // the root has no siblings
                if (link >= count || seen[link] || (field == 76 && type == 2))
                    return false;
                if (depth + 1 > kMaxDirectoryDepth) {
                    tooDeep = true;
                    return false;
                }
                seen[link] = true;
                pending.emplace_back(link, depth + 1);
            }
        }
        return true;
    }

    std::span<const std::byte> m_cfb;
    std::size_t m_sectorSize = 512;
    std::size_t m_sectors = 0;
    std::vector<std::uint32_t> m_fat;
};

// ---- streams -------------------------------------------------------------------------------------

// Reads exactly n bytes of input into out (appended); false when the stream has fewer.
bool readBytes(GsfInput *input, std::size_t n, std::vector<std::byte> &out)
{
    const gsf_off_t remaining = gsf_input_remaining(input);
    if (remaining < 0 || static_cast<std::uint64_t>(remaining) < n)
        return false;
    const std::size_t at = out.size();
    out.resize(at + n);
    return n == 0 || gsf_input_read(input, n, reinterpret_cast<guint8 *>(out.data() + at)) != nullptr;
}

bool readU32(GsfInput *input, std::uint32_t &value)
{
    std::array<guint8, 4> b{};
    if (gsf_input_remaining(input) < 4 || !gsf_input_read(input, 4, b.data()))
        return false;
    value = le32At(b.data());
    return true;
}

bool skipBytes(GsfInput *input, std::uint32_t n)
{
    const gsf_off_t remaining = gsf_input_remaining(input);
    if (remaining < 0 || static_cast<std::uint64_t>(remaining) < n)
        return false;
    return !gsf_input_seek(input, static_cast<gsf_off_t>(n), G_SEEK_CUR); // FALSE means success
}

bool isStorage(GsfInput *input)
{
    return GSF_IS_INFILE(input) && gsf_infile_num_children(GSF_INFILE(input)) >= 0;
}

// "\2OlePres000".."\2OlePres999": the number, or -1 for any other name.
int presentationNumber(const char *name)
{
    if (!name)
        return -1;
    const std::string_view n(name);
    if (n.size() != 11 || n.substr(0, 8) != "\x02OlePres")
        return -1;
    int number = 0;
    for (char c : n.substr(8)) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

struct Presentation
{
    EmbeddedDocument::Presentation kind = EmbeddedDocument::Presentation::None;
    std::uint32_t aspect = 0;
    std::vector<std::byte> data;
    int extentWidth = 0;
    int extentHeight = 0;
};

int extentOf(std::uint32_t himetric)
{
    return himetric <= static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ? static_cast<int>(himetric) : 0;
}

// A presentation stream of a format we can draw, or nothing (another format, another aspect,
// a damaged stream, or data beyond kMaxPresentationBytes, which is never read).
std::optional<Presentation> readPresentation(GsfInput *stream)
{
    std::uint32_t marker = 0;
    std::uint32_t format = 0;
    if (!readU32(stream, marker) || (marker != 0xFFFFFFFF && marker != 0xFFFFFFFE) || !readU32(stream, format))
        return std::nullopt; // none, or a registered format given by name: nothing we can draw
    Presentation p;
    if (format == kCfDib)
        p.kind = EmbeddedDocument::Presentation::Dib;
    else if (format == kCfMetafilePict)
        p.kind = EmbeddedDocument::Presentation::Wmf;
    else if (format == kCfEnhMetafile)
        p.kind = EmbeddedDocument::Presentation::Emf;
    else
        return std::nullopt;

    std::uint32_t targetDeviceSize = 0;
    if (!readU32(stream, targetDeviceSize) || targetDeviceSize < 4 || !skipBytes(stream, targetDeviceSize - 4))
        return std::nullopt;
    std::uint32_t lindex = 0, advf = 0, reserved = 0, width = 0, height = 0, size = 0;
    if (!readU32(stream, p.aspect) || !readU32(stream, lindex) || !readU32(stream, advf) ||
        !readU32(stream, reserved) || !readU32(stream, width) || !readU32(stream, height) || !readU32(stream, size))
        return std::nullopt;
    if (p.aspect != kAspectContent && p.aspect != kAspectIcon)
        return std::nullopt;
    if (size == 0)
        return std::nullopt;
    if (size > kMaxPresentationBytes)
        return std::nullopt;
    if (!readBytes(stream, size, p.data))
        return std::nullopt; // the data is cut off
    p.extentWidth = extentOf(width);
    p.extentHeight = extentOf(height);
    return p;
}

// A length-prefixed ANSI string (length counts the terminating zero); cut at the first zero.
bool readAnsiString(std::span<const std::byte> b, std::size_t &pos, std::string &out)
{
    if (b.size() - pos < 4)
        return false;
    const std::uint32_t length = le32At(b, pos);
    pos += 4;
    if (length > b.size() - pos)
        return false;
    const auto *chars = reinterpret_cast<const char *>(b.data() + pos);
    const std::size_t shown = std::min<std::size_t>(strnlen(chars, length), kMaxClassNameBytes);
    out.assign(chars, shown);
    pos += length;
    return true;
}

// The object's display name from "\1CompObj": the user type, else the program id, else the name
// of its clipboard format. Empty when the stream holds none of them.
std::string readClassName(GsfInput *stream)
{
    const gsf_off_t size = gsf_input_size(stream);
    if (size <= 0)
        return {};
    std::vector<std::byte> bytes;
    if (!readBytes(stream, std::min<std::size_t>(static_cast<std::size_t>(size), kMaxCompObjBytes), bytes))
        return {};
    const std::span<const std::byte> b(bytes);
    std::size_t pos = 28; // reserved, version, reserved
    if (b.size() < pos)
        return {};
    std::string userType;
    if (!readAnsiString(b, pos, userType))
        return {};
    if (!userType.empty())
        return userType;

    std::string formatName;
    if (b.size() - pos < 4)
        return {};
    const std::uint32_t marker = le32At(b, pos);
    if (marker == 0xFFFFFFFF || marker == 0xFFFFFFFE) {
        pos += std::min<std::size_t>(8, b.size() - pos);
    } else if (marker != 0) {
        if (!readAnsiString(b, pos, formatName))
            return {};
    } else {
        pos += 4;
    }
    std::string programId;
    if (readAnsiString(b, pos, programId) && !programId.empty())
        return programId;
    return formatName;
}

// A few well-known classes by the root's class id, for storages without "\1CompObj".
std::string classNameForId(const std::array<guint8, 16> &id)
{
    // Stored as the first three fields little-endian, then eight bytes as written.
    static constexpr std::array<guint8, 8> kOleTail = {0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    const bool oleFamily = std::equal(kOleTail.begin(), kOleTail.end(), id.begin() + 8) && id[4] == 0 &&
                           id[5] == 0 && id[6] == 0 && id[7] == 0;
    const std::uint32_t first = le32At(id.data());
    if (oleFamily) {
        switch (first) {
        case 0x00020906:
            return "Microsoft Word Document";
        case 0x00020820:
            return "Microsoft Excel Worksheet";
        case 0x0003000C:
            return "Package";
        default:
            break;
        }
    }
    return {};
}

struct Found
{
    std::optional<Presentation> presentation;
    std::string className;
};

// Looks at one storage: its class name and its presentation streams, in their numeric order.
// Adds its sub-storages to pending.
void searchStorage(GsfInfile *storage, int depth, std::uint32_t preferredAspect, Found &found,
                   std::deque<std::pair<InfilePtr, int>> &pending, std::size_t &visited)
{
    const int count = gsf_infile_num_children(storage);
    std::vector<std::pair<int, int>> presentations; // number, child index
    for (int i = 0; i < count && visited < kMaxEntriesVisited; ++i, ++visited) {
        const char *name = gsf_infile_name_by_index(storage, i);
        const int number = presentationNumber(name);
        if (number >= 0) {
            presentations.emplace_back(number, i);
            continue;
        }
        const bool compObj = name && std::string_view(name) == "\x01" "CompObj";
        if (!compObj && depth >= kMaxStorageDepth)
            continue;
        InputPtr child(gsf_infile_child_by_index(storage, i));
        if (!child)
            continue;
        if (compObj) {
            if (found.className.empty() && !isStorage(child.get()))
                found.className = readClassName(child.get());
        } else if (isStorage(child.get())) {
            pending.emplace_back(InfilePtr(GSF_INFILE(child.release())), depth + 1);
        }
    }
    if (found.presentation && found.presentation->aspect == preferredAspect)
        return;
    std::sort(presentations.begin(), presentations.end());
    for (const auto &[number, index] : presentations) {
        InputPtr child(gsf_infile_child_by_index(storage, index));
        if (!child || isStorage(child.get()))
            continue;
        auto p = readPresentation(child.get());
        if (!p)
            continue;
        const bool preferred = p->aspect == preferredAspect;
        if (!found.presentation || preferred)
            found.presentation = std::move(p);
        if (preferred)
            return;
    }
}

} // namespace

Result<EmbeddedDocument> readEmbeddedDocument(std::span<const std::byte> bytes)
{
    static constexpr std::array<char, 4> kSignature = {'B', 'D', 'O', 'C'};
    if (bytes.size() < kSignature.size() || std::memcmp(bytes.data(), kSignature.data(), kSignature.size()) != 0)
        return makeError(MediaError::BadFormat, "Invalid stream format");
    if (bytes.size() < kHeaderBytes)
        return damaged("the document header is cut off");

    EmbeddedDocument doc;
    doc.aspect = le32At(bytes, 4);
    const std::uint32_t length = le32At(bytes, 8);
    if (length > kMaxDocumentBytes)
        return makeError(MediaError::TooLarge, "the object data of " + std::to_string(length) +
                                                   " bytes is larger than allowed");
    if (length > bytes.size() - kHeaderBytes)
        return damaged("the object data is cut off: " + std::to_string(length) + " bytes announced, " +
                       std::to_string(bytes.size() - kHeaderBytes) + " present");
    const std::span<const std::byte> cfb = bytes.subspan(kHeaderBytes, length);
    if (auto bad = CompoundFileCheck(cfb).run())
        return *bad;

    GsfMessageCapture messages;
    InputPtr source(gsf_input_memory_new(reinterpret_cast<const guint8 *>(cfb.data()),
                                         static_cast<gsf_off_t>(cfb.size()), FALSE));
    if (!source)
        return damaged("the compound file cannot be opened");
    GError *rawError = nullptr;
    InfilePtr root(gsf_infile_msole_new(source.get(), &rawError));
    const std::unique_ptr<GError, GErrorFree> error(rawError);
    if (!root) {
        std::string detail = "the compound file cannot be read";
        if (error && error->message)
            detail += std::string(": ") + error->message;
        else if (!messages.messages().empty())
            detail += ": " + messages.messages();
        return damaged(std::move(detail));
    }

    const std::uint32_t preferredAspect = doc.aspect == kAspectIcon ? kAspectIcon : kAspectContent;
    Found found;
    std::deque<std::pair<InfilePtr, int>> pending;
    std::size_t visited = 0;
    searchStorage(root.get(), 0, preferredAspect, found, pending, visited);
    while (!pending.empty() && !(found.presentation && found.presentation->aspect == preferredAspect)) {
        auto [storage, depth] = std::move(pending.front());
        pending.pop_front();
        searchStorage(storage.get(), depth, preferredAspect, found, pending, visited);
    }

    if (found.className.empty()) {
        std::array<guint8, 16> id{};
        if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(root.get()), id.data()))
            found.className = classNameForId(id);
    }
    doc.className = std::move(found.className);
    if (found.presentation) {
        doc.kind = found.presentation->kind;
        doc.data = std::move(found.presentation->data);
        doc.extentWidth = found.presentation->extentWidth;
        doc.extentHeight = found.presentation->extentHeight;
    }
    return doc;
}

Result<EmbeddedDocument> readEmbeddedDocumentFile(const std::string &path)
{
    const auto bytes = readFilePrefix(path, kHeaderBytes + kMaxDocumentBytes);
    if (!bytes)
        return makeError(MediaError::Unreadable, "cannot read " + path);
    return readEmbeddedDocument(asBytes(*bytes));
}

} // namespace quizrun
