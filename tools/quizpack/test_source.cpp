/*
 * Turns a test.json document into a TestSource and back. parseTestJson scans the raw text for
 * excess nesting, then parses it with a callback that catches fields given twice, then walks the
 * tree in parse. Each field reader there either returns a checked value or throws Bad through
 * fail, naming the field by its JSON path, and parseTestJson turns that into an error result.
 * Texts are converted from UTF-8 to Windows-1251 and limited by their converted size, and all
 * entry names share one map so no two collide. toJson writes every field back as UTF-8, with
 * control characters escaped.
 */
#include "test_source.h"

#include "i18n.h"

#include "package/test_archive.h"
#include "package/cp1251.h"
#include "package/utf8.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>

namespace quizpack {

using quizrun::Error;
// Parsed in document order, so attachments keep the order in which they are listed.
using Json = nlohmann::ordered_json;
using OrderedJson = nlohmann::ordered_json;

namespace {

// Casts for the %lld and %llu specifiers, since std::int64_t and std::uint64_t need not be long
// long types.
long long ll(std::int64_t v)
{
    return static_cast<long long>(v);
}
unsigned long long ull(std::uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

// The end record's signature as it is stored (little-endian 0x1FAACCEE).
constexpr std::string_view kEndRecordSignature = "\xEE\xCC\xAA\x1F";

// Thrown by fail and caught only in parseTestJson, which turns detail, "path: message", into the
// error text.
struct Bad
{
    std::string detail;
};

// Never returns, so each reader can treat the value after a fail call as already checked.
[[noreturn]] void fail(const std::string &path, const std::string &message)
{
    throw Bad{path + ": " + message};
}

// A value as it appears in a message: its JSON text, cut short so the message stays one
// readable line whatever the document holds.
std::string shown(const Json &value)
{
    constexpr std::size_t kMax = 40;
    // Compact dump without ASCII escaping; the replace handler puts U+FFFD for invalid UTF-8
    // instead of throwing while building a message.
    return quizrun::shortenedUtf8(value.dump(-1, ' ', false, Json::error_handler_t::replace), kMax);
}

// A message of the JSON library, cut short: some quote the whole offending token.
std::string brief(std::string_view message)
{
    return quizrun::shortenedUtf8(message, 160);
}

// Where the document nests objects and arrays deeper than kMaxJsonDepth: the byte offset of the
// bracket that goes too deep. Checked before the document is parsed, so no deep tree is built.
std::optional<std::size_t> tooDeepAt(std::string_view json)
{
    // Counts open brackets outside strings; inString and escaped keep a bracket or an escaped
    // quote inside a text from counting.
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With kMaxJsonDepth 32, the 33rd nested opening bracket returns its own offset, so
            // "[[[..." with 33 brackets reports byte 32.
            if (++depth > kMaxJsonDepth)
                return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

// Levenshtein distance with a single row: prev carries the diagonal cell of the previous row.
// Bytes compare after std::tolower, so "text" and "Text" are 0 apart and "Textt" and "Text" are 1.
std::size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t prev = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cur = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, prev + (same ? 0 : 1)});
            prev = cur;
        }
    }
    return row[b.size()];
}

// An object whose every key must be one of the known ones.
void checkKeys(const Json &obj, const std::string &path, std::initializer_list<const char *> known)
{
    if (!obj.is_object())
        fail(path.empty() ? std::string(_("(document)")) : path, _("must be an object"));
    for (const auto &item : obj.items()) {
        const std::string &key = item.key();
        if (std::none_of(known.begin(), known.end(), [&](const char *k) { return key == k; })) {
            std::string hint;
            // Starting at 3 suggests only names within 2 edits; on a tie the first known name
            // listed wins.
            std::size_t best = 3;
            for (const char *k : known) {
                const std::size_t d = editDistance(key, k);
                if (d < best)
                    best = d, hint = k;
            }
            // At the document level the path is empty, so the key alone names the field.
            fail(path.empty() ? key : path + "." + key,
                 hint.empty() ? std::string(_("unknown field"))
                              : format(_("unknown field (did you mean \"%s\"?)"), hint.c_str()));
        }
    }
}

std::string join(const std::string &path, const char *key)
{
    return path.empty() ? key : path + "." + key;
}

// Reads an optional integer field. An absent field yields def, which is not checked against lo and
// hi; a present one must be an integer (1.0 is refused) within lo…hi.
std::int64_t integer(const Json &obj, const std::string &path, const char *key, std::int64_t def, std::int64_t lo,
                     std::int64_t hi)
{
    const auto it = obj.find(key);
    if (it == obj.end())
        return def;
    const std::string where = join(path, key);
    if (!it->is_number_integer())
        fail(where, format(_("must be a whole number, not %s"), shown(*it).c_str()));
    std::int64_t v;
    // Values above the int64 range arrive as unsigned, so they are compared before the cast;
    // 3000000000 with hi INT32_MAX fails here rather than wrapping.
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(hi))
            fail(where, format(_("%s is out of range %lld…%lld"), std::to_string(u).c_str(), ll(lo), ll(hi)));
        v = static_cast<std::int64_t>(u);
    } else {
        v = it->get<std::int64_t>();
    }
    if (v < lo || v > hi)
        fail(where, format(_("%s is out of range %lld…%lld"), std::to_string(v).c_str(), ll(lo), ll(hi)));
    return v;
}

std::int64_t required(const Json &obj, const std::string &path, const char *key, std::int64_t lo, std::int64_t hi)
{
    if (!obj.contains(key))
        fail(join(path, key), _("is required"));
    // The default 0 is never used, as presence was checked above.
    return integer(obj, path, key, 0, lo, hi);
}

bool boolean(const Json &obj, const std::string &path, const char *key)
{
    const auto it = obj.find(key);
    // An absent flag is false; a present one must be a JSON boolean, so 1 or "true" is refused.
    if (it == obj.end())
        return false;
    if (!it->is_boolean())
        fail(join(path, key), format(_("must be true or false, not %s"), shown(*it).c_str()));
    return it->get<bool>();
}

// The program made on Windows ends a text at its first NUL: a test shows the same text there and
// here only without one.
void refuseNulIn(const std::string &where, const std::string &bytes)
{
    // Windows-1251 has one byte per character, so the byte index plus one is the character
    // position: "A\0B" reports character 2.
    if (const std::size_t nul = bytes.find('\0'); nul != std::string::npos)
        fail(where, format(_("holds the character U+0000 (NUL) at character %llu; a text cannot hold it"),
                           ull(nul + 1)));
}

// Reads an optional text as Windows-1251 bytes. An absent field returns def as given, without
// conversion or the size and NUL checks.
std::string text(const Json &obj, const std::string &path, const char *key, std::size_t maxBytes,
                 std::string_view def = {}, bool refuseNul = true)
{
    const auto it = obj.find(key);
    if (it == obj.end())
        return std::string(def);
    const std::string where = join(path, key);
    if (!it->is_string())
        fail(where, format(_("must be a text, not %s"), shown(*it).c_str()));
    const auto &utf8 = it->get_ref<const std::string &>();
    quizrun::Utf8ToCp1251Error err;
    auto bytes = quizrun::utf8ToCp1251(utf8, &err);
    if (!bytes) {
        // A code point of 0 marks bytes that are not UTF-8 at all, as opposed to a character the
        // code page lacks.
        if (err.codePoint == 0)
            fail(where, format(_("invalid UTF-8 at byte %llu"), ull(err.offset)));
        char32_t cp = 0;
        // The length of the offending sequence lets the message quote the character as the user
        // wrote it.
        const std::size_t len = quizrun::decodeUtf8(utf8, err.offset, cp);
        fail(where, format(_("\"%s\" has no Windows-1251 byte"), utf8.substr(err.offset, len).c_str()));
    }
    // The limit applies to converted bytes: "Привет" is 12 bytes in UTF-8 but 6 here.
    if (bytes->size() > maxBytes)
        fail(where, format(_("has %llu bytes, at most %llu fit"), ull(bytes->size()), ull(maxBytes)));
    if (refuseNul)
        refuseNulIn(where, *bytes);
    return std::move(*bytes);
}

std::string attachFile(const Json &obj, const std::string &path)
{
    std::string name = text(obj, path, "AttachFile", SIZE_MAX, quizrun::kNoAttachment);
    // Exactly 12 bytes means a full 8-character base and a 3-character extension.
    if (name.size() != 12 || !isEntryName(name))
        fail(join(path, "AttachFile"),
             format(_("\"%s\" is not a 12-character 8.3 name such as PIC00001.JPG (or NONONONO.NON)"),
                    quizrun::cp1251ToUtf8(name).c_str()));
    if (name == quizrun::kNoAttachment)
        return name;
    // Names are stored in capitals so later comparisons ignore case: "pic00001.jpg" becomes
    // "PIC00001.JPG"; kNoAttachment is returned unchanged.
    return quizrun::upperCp1251(name);
}

void checkKind(const Json &obj, const std::string &path, const std::string &file)
{
    const auto it = obj.find("AttachKind");
    if (it == obj.end())
        return;
    // The kind is always derived from the file name; a given AttachKind is only checked against
    // it, so a text such as "2" or any other number fails.
    const int kind = quizrun::attachKindOf(file);
    if (!it->is_number_integer() || it->get<std::int64_t>() != kind)
        fail(join(path, "AttachKind"), format(_("%s does not match the kind %d of \"%s\""), shown(*it).c_str(),
                                              static_cast<int>(kind), quizrun::cp1251ToUtf8(file).c_str()));
}

quizrun::AttachInfo attachInfo(const Json &obj, const std::string &path, bool isVariant)
{
    quizrun::AttachInfo a;
    const auto it = obj.find("AttachInfo");
    // Without AttachInfo the default-constructed value is used.
    if (it == obj.end())
        return a;
    const std::string p = join(path, "AttachInfo");
    checkKeys(*it, p,
              {"Reserved7", "Reserved6", "AutoPlay", "Reserved4", "ReplaceText", "InPopup", "FitMode", "Width",
               "Height"});
    a.Reserved7 = boolean(*it, p, "Reserved7");
    a.Reserved6 = boolean(*it, p, "Reserved6");
    a.AutoPlay = boolean(*it, p, "AutoPlay");
    a.Reserved4 = boolean(*it, p, "Reserved4");
    a.ReplaceText = boolean(*it, p, "ReplaceText");
    a.InPopup = boolean(*it, p, "InPopup");
    // Variants accept only FitMode 0, questions 0…255; each range fits the cast target, so no
    // value is truncated.
    a.FitMode = static_cast<std::uint8_t>(integer(*it, p, "FitMode", 0, 0, isVariant ? 0 : 255));
    a.Width = static_cast<std::uint16_t>(integer(*it, p, "Width", 0, 0, 65535));
    a.Height = static_cast<std::uint16_t>(integer(*it, p, "Height", 0, 0, 65535));
    return a;
}

TestSource parse(const Json &doc)
{
    TestSource src;
    checkKeys(doc, "", {"name", "settings", "info", "questions", "attachments"});
    // The name is read with refuseNul off and checked for NUL below, after the signature check.
    src.name = text(doc, "", "name", 65535, {}, false);
    // The name is the archive comment, the last bytes of the archive: the signature of the end
    // record inside it could be taken for the real record by a reader searching from the end.
    if (src.name.find(kEndRecordSignature) != std::string::npos)
        fail("name", _("holds the bytes EE CC AA 1F of the archive's end record"));
    refuseNulIn("name", src.name);

    std::size_t questionCount = 0;
    // Counted before the settings because QuestionCount defaults to the number of questions; the
    // array check here also covers the loop further down.
    if (auto q = doc.find("questions"); q != doc.end()) {
        if (!q->is_array())
            fail("questions", _("must be an array"));
        questionCount = q->size();
    }

    auto &s = src.settings;
    // An absent settings object becomes empty, so every default applies; a present non-object is
    // refused by checkKeys.
    Json settings = doc.value("settings", Json::object());
    const std::string sp = "settings";
    checkKeys(settings, sp,
              {"TestInfo", "OtherInfoCaption", "MaxMark", "QuestionFontSize", "AnswerFontSize", "AnimationSteps",
               "ShowMark", "PasswordSuffix", "TimeLimit", "WholeTestLimit", "NoLimitForInput", "QuestionCount",
               "SequentialOrder", "KeepAnswerOrder", "RightAnswerTime", "SkipCount"});
    // Signed fields are limited to the int32 range so the casts below keep their value.
    constexpr std::int64_t lo = INT32_MIN, hi = INT32_MAX;
    s.TestInfo = text(settings, sp, "TestInfo", INT32_MAX);
    s.OtherInfoCaption = text(settings, sp, "OtherInfoCaption", 255);
    s.MaxMark = static_cast<std::int32_t>(integer(settings, sp, "MaxMark", 5, lo, hi));
    s.QuestionFontSize = static_cast<std::int32_t>(integer(settings, sp, "QuestionFontSize", 14, lo, hi));
    s.AnswerFontSize = static_cast<std::int32_t>(integer(settings, sp, "AnswerFontSize", 12, lo, hi));
    s.AnimationSteps = static_cast<std::uint8_t>(integer(settings, sp, "AnimationSteps", 20, 0, 255));
    s.ShowMark = boolean(settings, sp, "ShowMark");
    s.PasswordSuffix = text(settings, sp, "PasswordSuffix", INT32_MAX);
    // TimeLimit alone accepts -1 as its lowest value.
    s.TimeLimit = static_cast<std::int32_t>(integer(settings, sp, "TimeLimit", 0, -1, hi));
    s.WholeTestLimit = boolean(settings, sp, "WholeTestLimit");
    s.NoLimitForInput = boolean(settings, sp, "NoLimitForInput");
    s.QuestionCount = static_cast<std::int32_t>(
        integer(settings, sp, "QuestionCount", static_cast<std::int64_t>(questionCount), lo, hi));
    s.SequentialOrder = boolean(settings, sp, "SequentialOrder");
    s.KeepAnswerOrder = boolean(settings, sp, "KeepAnswerOrder");
    s.RightAnswerTime = static_cast<std::int32_t>(integer(settings, sp, "RightAnswerTime", 0, lo, hi));
    s.SkipCount = static_cast<std::int32_t>(integer(settings, sp, "SkipCount", 0, lo, hi));

    Json info = doc.value("info", Json::object());
    checkKeys(info, "info", {"PackLevel", "LastQuest"});
    src.PackLevel = static_cast<std::int32_t>(integer(info, "info", "PackLevel", 6, quizrun::kMinPackLevel, quizrun::kMaxPackLevel));
    src.LastQuest = static_cast<std::int32_t>(integer(info, "info", "LastQuest", -1, lo, hi));

    // Entry names: question files, attachments, INDEX.SYS and INFO.SYS are all distinct.
    std::map<std::string, std::string> taken = {{"INDEX.SYS", _("the question list")},
                                                {"INFO.SYS", _("the info file")}};
    auto claim = [&](const std::string &name, const std::string &where) {
        // Names are claimed in capitals, so "pic.jpg" and "PIC.JPG" collide.
        auto [it, fresh] = taken.emplace(name, where);
        if (!fresh)
            fail(where,
                 format(_("\"%s\" is used already by %s"), quizrun::cp1251ToUtf8(name).c_str(), it->second.c_str()));
    };

    if (auto a = doc.find("attachments"); a != doc.end()) {
        if (!a->is_object())
            fail("attachments", _("must be an object"));
        for (const auto &[key, value] : a->items()) {
            const std::string where = "attachments." + key;
            // A key that cannot be converted to Windows-1251 is refused along with badly formed
            // names; kNoAttachment is refused since it means no attachment.
            auto name = quizrun::utf8ToCp1251(key);
            if (!name || !isEntryName(*name) || *name == quizrun::kNoAttachment)
                fail(where, _("is not an 8.3 entry name such as PIC00001.JPG"));
            if (!value.is_string() || value.get_ref<const std::string &>().empty())
                fail(where, _("must be the path of a file, relative to the test's folder"));
            const std::string upper = quizrun::upperCp1251(*name);
            claim(upper, where);
            // The path is stored as given in UTF-8; only the entry name is converted.
            src.attachments.emplace_back(upper, value.get<std::string>());
        }
    }

    if (auto qs = doc.find("questions"); qs != doc.end()) {
        for (std::size_t i = 0; i < qs->size(); ++i) {
            const Json &qj = (*qs)[i];
            const std::string qp = "questions[" + std::to_string(i) + "]";
            checkKeys(qj, qp,
                      {"file", "AnswerMode", "Priority", "OwnTimeLimit", "Text", "AttachFile", "AttachKind",
                       "AttachInfo", "Answers"});
            SourceQuestion sq;
            char defName[32];
            // The default file name is built from the 1-based index: the first question becomes
            // Q0000001.QST.
            std::snprintf(defName, sizeof defName, "Q%07zu.QST", i + 1);
            std::string file = text(qj, qp, "file", SIZE_MAX, defName);
            const std::string upper = quizrun::upperCp1251(file);
            // isEntryName checks the name as given and the suffix is compared in capitals, so
            // "q1.qst" is accepted as Q1.QST.
            if (!isEntryName(file) || upper.size() < 4 || upper.substr(upper.size() - 4) != ".QST")
                fail(join(qp, "file"),
                     format(_("\"%s\" is not an 8.3 name ending in .QST"), quizrun::cp1251ToUtf8(file).c_str()));
            sq.file = upper;
            // Attachments were claimed first, so a question file clashing with one names that
            // attachment in the message.
            claim(sq.file, join(qp, "file"));
            auto &q = sq.question;
            q.AnswerMode = static_cast<std::uint8_t>(required(qj, qp, "AnswerMode", 0, 3));
            q.Priority = static_cast<std::int8_t>(integer(qj, qp, "Priority", 1, -128, 127));
            q.OwnTimeLimit = static_cast<std::uint16_t>(integer(qj, qp, "OwnTimeLimit", 0, 0, 65535));
            q.Text = text(qj, qp, "Text", 65535);
            q.AttachFile = attachFile(qj, qp);
            // AttachKind is derived from the file, then checkKind checks a given value against it.
            q.AttachKind = quizrun::attachKindOf(q.AttachFile);
            checkKind(qj, qp, q.AttachFile);
            q.attachInfo = attachInfo(qj, qp, false);
            if (auto as = qj.find("Answers"); as != qj.end()) {
                if (!as->is_array())
                    fail(join(qp, "Answers"), _("must be an array"));
                // Checked before the loop, so an oversize list fails before any variant is read.
                if (as->size() > 255)
                    fail(join(qp, "Answers"), format(_("has %llu variants, at most 255 fit"), ull(as->size())));
                for (std::size_t k = 0; k < as->size(); ++k) {
                    const Json &vj = (*as)[k];
                    const std::string vp = qp + ".Answers[" + std::to_string(k) + "]";
                    checkKeys(vj, vp, {"Value", "Text", "AttachFile", "AttachKind", "AttachInfo"});
                    quizrun::Variant v;
                    v.Value = static_cast<std::int8_t>(required(vj, vp, "Value", -128, 127));
                    v.Text = text(vj, vp, "Text", 65535);
                    v.AttachFile = attachFile(vj, vp);
                    v.AttachKind = quizrun::attachKindOf(v.AttachFile);
                    checkKind(vj, vp, v.AttachFile);
                    v.attachInfo = attachInfo(vj, vp, true);
                    q.Answers.push_back(std::move(v));
                }
            }
            src.questions.push_back(std::move(sq));
        }
    }

    // Every attachment a question or variant names must be supplied.
    std::set<std::string> supplied;
    // Runs after all questions are read, using every name listed in attachments.
    for (const auto &[name, path] : src.attachments)
        supplied.insert(name);
    auto need = [&](const std::string &file, const std::string &where) {
        // kNoAttachment needs no entry.
        if (file != quizrun::kNoAttachment && !supplied.count(file))
            fail(where + ".AttachFile", format(_("\"%s\" is not listed in \"attachments\""), file.c_str()));
    };
    for (std::size_t i = 0; i < src.questions.size(); ++i) {
        const std::string qp = "questions[" + std::to_string(i) + "]";
        need(src.questions[i].question.AttachFile, qp);
        for (std::size_t k = 0; k < src.questions[i].question.Answers.size(); ++k)
            need(src.questions[i].question.Answers[k].AttachFile, qp + ".Answers[" + std::to_string(k) + "]");
    }
    return src;
}

// Writes the fields in the order attachInfo reads them.
OrderedJson infoJson(const quizrun::AttachInfo &a)
{
    OrderedJson j;
    j["Reserved7"] = a.Reserved7;
    j["Reserved6"] = a.Reserved6;
    j["AutoPlay"] = a.AutoPlay;
    j["Reserved4"] = a.Reserved4;
    j["ReplaceText"] = a.ReplaceText;
    j["InPopup"] = a.InPopup;
    j["FitMode"] = a.FitMode;
    j["Width"] = a.Width;
    j["Height"] = a.Height;
    return j;
}

} // namespace

bool isEntryName(std::string_view name)
{
    // The first dot splits the name: the base must have 1 to 8 bytes and the extension 1 to 3.
    // ".JPG", "ABCDEFGHI.TXT" and "PIC.JPEG" fail; the subtraction cannot underflow as dot is less
    // than the size.
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 8 || name.size() - dot - 1 < 1 || name.size() - dot - 1 > 3)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (i == dot)
            continue;
        // The dot is in the refused set, so a second dot fails ("A.B.C"); bytes from 0x80 up pass,
        // which admits Windows-1251 letters.
        if (c < 0x21 || c == 0x7F || std::string_view("\\/:*?\"<>|.").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    }
    return true;
}

quizrun::Result<TestSource> parseTestJson(std::string_view json)
{
    Json doc;
    // A field given twice in one object is refused: one of the two would be lost silently.
    std::vector<std::vector<std::string>> seenKeys;
    std::string duplicate;
    const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json &parsed) {
        if (event == Json::parse_event_t::object_start) {
            seenKeys.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            seenKeys.pop_back();
        } else if (event == Json::parse_event_t::key && !seenKeys.empty() && duplicate.empty()) {
            const std::string &key = parsed.get_ref<const std::string &>();
            auto &keys = seenKeys.back();
            if (std::find(keys.begin(), keys.end(), key) != keys.end())
                duplicate = key;
            keys.push_back(key);
        }
        // Returning true keeps every value, so the callback only watches.
        return true;
    };
    // The depth scan runs before parsing, so neither the parser nor seenKeys grows with deep
    // nesting.
    if (const auto at = tooDeepAt(json))
        return quizrun::makeError(quizrun::InputError::Invalid,
                                  format(_("objects and arrays are nested deeper than %d levels at byte %llu"),
                                         static_cast<int>(kMaxJsonDepth), ull(*at)));
    try {
        doc = Json::parse(json.begin(), json.end(), watch);
        // The duplicate is reported after a successful parse, as the callback records it without
        // stopping the parser.
        if (!duplicate.empty())
            return quizrun::makeError(quizrun::InputError::Invalid,
                                      format(_("\"%s\": the field is given twice in one object"), duplicate.c_str()));
    } catch (const Json::parse_error &e) {
        // e.byte is the parser's position in the input, given as a byte count.
        return quizrun::makeError(quizrun::InputError::Invalid,
                                  format(_("invalid JSON at byte %llu: %s"), ull(e.byte), brief(e.what()).c_str()));
    } catch (const Json::exception &e) {
        // A number too large for any number type, for instance.
        return quizrun::makeError(quizrun::InputError::Invalid, format(_("invalid JSON: %s"), brief(e.what()).c_str()));
    }
    try {
        // parse reports through Bad; a library exception raised while reading the tree is turned
        // into an error as well.
        return parse(doc);
    } catch (const Bad &b) {
        return quizrun::makeError(quizrun::InputError::Invalid, b.detail);
    } catch (const Json::exception &e) {
        return quizrun::makeError(quizrun::InputError::Invalid, brief(e.what()));
    }
}

// Writes every field, defaults included; texts are converted to UTF-8 and attachment values are
// written as stored.
std::string toJson(const TestSource &src)
{
    using quizrun::cp1251ToUtf8;
    OrderedJson doc;
    doc["name"] = cp1251ToUtf8(src.name);
    const auto &s = src.settings;
    OrderedJson st;
    st["TestInfo"] = cp1251ToUtf8(s.TestInfo);
    st["OtherInfoCaption"] = cp1251ToUtf8(s.OtherInfoCaption);
    st["MaxMark"] = s.MaxMark;
    st["QuestionFontSize"] = s.QuestionFontSize;
    st["AnswerFontSize"] = s.AnswerFontSize;
    st["AnimationSteps"] = s.AnimationSteps;
    st["ShowMark"] = s.ShowMark;
    st["PasswordSuffix"] = cp1251ToUtf8(s.PasswordSuffix);
    st["TimeLimit"] = s.TimeLimit;
    st["WholeTestLimit"] = s.WholeTestLimit;
    st["NoLimitForInput"] = s.NoLimitForInput;
    st["QuestionCount"] = s.QuestionCount;
    st["SequentialOrder"] = s.SequentialOrder;
    st["KeepAnswerOrder"] = s.KeepAnswerOrder;
    st["RightAnswerTime"] = s.RightAnswerTime;
    st["SkipCount"] = s.SkipCount;
    doc["settings"] = st;
    doc["info"] = OrderedJson{{"PackLevel", src.PackLevel}, {"LastQuest", src.LastQuest}};
    OrderedJson qs = OrderedJson::array();
    for (const auto &sq : src.questions) {
        const auto &q = sq.question;
        OrderedJson j;
        j["file"] = cp1251ToUtf8(sq.file);
        j["AnswerMode"] = q.AnswerMode;
        j["Priority"] = q.Priority;
        j["OwnTimeLimit"] = q.OwnTimeLimit;
        j["Text"] = cp1251ToUtf8(q.Text);
        j["AttachFile"] = cp1251ToUtf8(q.AttachFile);
        j["AttachKind"] = q.AttachKind;
        j["AttachInfo"] = infoJson(q.attachInfo);
        OrderedJson as = OrderedJson::array();
        for (const auto &v : q.Answers) {
            OrderedJson vj;
            vj["Value"] = v.Value;
            vj["Text"] = cp1251ToUtf8(v.Text);
            vj["AttachFile"] = cp1251ToUtf8(v.AttachFile);
            vj["AttachKind"] = v.AttachKind;
            vj["AttachInfo"] = infoJson(v.attachInfo);
            as.push_back(std::move(vj));
        }
        j["Answers"] = std::move(as);
        qs.push_back(std::move(j));
    }
    doc["questions"] = std::move(qs);
    OrderedJson at = OrderedJson::object();
    for (const auto &[name, value] : src.attachments)
        at[cp1251ToUtf8(name)] = value;
    doc["attachments"] = std::move(at);
    // Control characters are escaped by dump() below U+0020 only; DEL and the C1 range (byte 98
    // reads as U+0098) are escaped here too, so the document is safe to show on a terminal.
    const std::string text = doc.dump(2);
    std::string out;
    // The output is at least as long as the dump; each escape makes it longer.
    out.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // At the end next is 0, so a final lone C2 byte is copied unchanged.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        char escaped[8];
        if (c == 0x7F) {
            out += "\\u007f";
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", next);
            out += escaped;
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    // The document ends with a newline.
    return out + "\n";
}

} // namespace quizpack
