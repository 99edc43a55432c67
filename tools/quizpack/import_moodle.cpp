// Moodle XML: <quiz> holding <question type="..."> elements. Read with QXmlStreamReader, which
// loads no external entity; the expansion of internal entities is limited, and so is nesting.
#include "import_common.h"
#include "import_text.h"

#include "i18n.h"

#include "package/question.h"
#include "package/utf8.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace quizpack {

namespace {

// Characters an entity may expand to, in all: a real export declares no entities at all.
constexpr int kEntityExpansionLimit = 4096;
// Base64 text of a picture, at most: kMaxPictureBytes decoded, with room for line breaks.
constexpr qsizetype kMaxBase64Chars = static_cast<qsizetype>(kMaxPictureBytes / 3 * 4 + kMaxPictureBytes / 32 + 64);

struct XmlFile
{
    std::size_t line = 0;
    QString name;
    QString encoding;
    QString data;
    bool tooLarge = false;
};

struct XmlText
{
    QString format;
    QString text;
    std::vector<XmlFile> files;
};

// One <answer>. An absent or empty fraction counts as 0. fractionOk turns false only when the
// attribute is present but is not a finite number.
struct XmlAnswer
{
    std::size_t line = 0;
    double fraction = 0;
    bool fractionOk = true;
    XmlText text;
    bool feedback = false;
};

// Raw values gathered while the question element is open; finish() turns them into an
// ImportedQuestion when the element closes.
struct XmlQuestion
{
    std::size_t line = 0;
    QString type;
    QString name;
    XmlText questionText;
    // Small fields gathered as text, each chunk cut before it is appended; they are interpreted in
    // finish().
    QString single;
    QString defaultGrade;
    QString category;
    std::vector<XmlAnswer> answers;
    bool feedback = false;
    QString shuffle;      // <shuffleanswers>
    QString imageName;    // <image> of older exports: the picture's name
    QString imageBase64;  // <image_base64>: its data
    bool imageTooLarge = false;
    std::size_t imageLine = 0;
};

// Copies the UTF-8 bytes of the string into a std::string of the same length.
std::string utf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// An absent format counts as "html". "moodle_auto_format" keeps source line breaks. Any other
// format value is taken as plain text and only tidied.
std::string plain(const XmlText &t)
{
    const std::string text = utf8(t.text);
    const QString f = t.format.isEmpty() ? QStringLiteral("html") : t.format;
    if (f == QLatin1String("html"))
        return htmlToText(text);
    if (f == QLatin1String("moodle_auto_format"))
        return htmlToText(text, true);
    return tidyText(text);
}

// Keeps the first line, then shortens it to 40 characters.
std::string shortened(std::string s)
{
    return quizrun::shortenedUtf8(s.substr(0, s.find('\n')), 40);
}

// An element with this many attributes is no question of an export (they have one to three); the
// XML reader checks each attribute against all the others of its element, so a few hundred
// thousand would take it minutes.
constexpr std::size_t kMaxAttributes = 256;

// The first start tag with more than kMaxAttributes attributes: its offset and line. The scan
// follows the markup only as far as it needs to (comments, CDATA sections, processing
// instructions and the document type are passed over), in one pass over the bytes.
std::optional<std::pair<std::size_t, std::size_t>> crowdedElement(std::string_view s)
{
    // lineAt counts the newlines between the last counted offset and at. It is called only when a
    // crowded tag is found, so the result is that tag's 1-based line.
    std::size_t line = 1, counted = 0; // lines counted up to the offset "counted"
    auto lineAt = [&](std::size_t at) {
        line += static_cast<std::size_t>(std::count(s.begin() + static_cast<std::ptrdiff_t>(counted),
                                                    s.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        counted = at;
        return line;
    };
    // Each '<' opens a construct. Comments, CDATA, processing instructions and the doctype are
    // skipped whole. A tag is scanned up to its '>' or the next '<'. Attributes are counted as '='
    // signs outside quotes, so <q a="x=y" b='1'> counts 2.
    for (std::size_t i = s.find('<'); i != std::string_view::npos && i < s.size(); i = s.find('<', i)) {
        std::size_t end = std::string_view::npos;
        if (s.compare(i, 4, "<!--") == 0) {
            end = s.find("-->", i + 4);
            end = end == std::string_view::npos ? end : end + 3;
        } else if (s.compare(i, 9, "<![CDATA[") == 0) {
            end = s.find("]]>", i + 9);
            end = end == std::string_view::npos ? end : end + 3;
        } else if (s.compare(i, 2, "<?") == 0) {
            end = s.find("?>", i + 2);
            end = end == std::string_view::npos ? end : end + 2;
        } else if (s.compare(i, 2, "<!") == 0) {
            end = importtext::skipDoctype(s, i);
        } else {
            std::size_t attributes = 0;
            char quote = 0;
            for (std::size_t k = i + 1; k < s.size(); ++k) {
                const char c = s[k];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    if (++attributes > kMaxAttributes)
                        return std::pair{i, lineAt(i)};
                } else if (c == '>' || c == '<') {
                    end = k;
                    break;
                }
            }
        }
        // An unclosed comment, CDATA section, processing instruction, doctype or tag ends the scan
        // with no result. The XML reader then meets the same text itself.
        if (end == std::string_view::npos)
            break;
        // The scan resumes at the end of what was skipped. A tag cut off by '<' resumes at that
        // '<', which is then scanned as a tag of its own. The max keeps each step moving forward.
        i = std::max(end, i + 1);
    }
    return std::nullopt;
}

// Streams the XML once. start() and characters() fill one open XmlQuestion at a time, and finish()
// converts it into the test when its element closes.
class MoodleReader
{
public:
    MoodleReader(ImportedTest &test, ImportBudget &budget) : m_test(test), m_budget(budget) {}

    // Cutting the bytes before the crowded tag makes the reader stop there with a premature-end
    // error. The code below recognises that error and reports the crowded tag's line instead.
    void read(std::string_view bytes)
    {
        // A crowded element ends what is read: the reader sees the file up to it.
        const auto crowded = crowdedElement(bytes);
        if (crowded)
            bytes = bytes.substr(0, crowded->first);
        // fromRawData does not copy, so the view's bytes must outlive xml; both live only inside
        // this call.
        const QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
        QXmlStreamReader xml(data);
        xml.setEntityExpansionLimit(kEntityExpansionLimit);
        // path[0] is <quiz>, path[1] a question, path[2] one of its fields, path[3] a field's
        // child. Every check below relies on this depth.
        std::vector<QString> path; // element names from the root down
        std::optional<XmlQuestion> q;
        bool sawRoot = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                path.push_back(xml.name().toString());
                // The depth check comes before any handling, so at most kMaxXmlDepth names are
                // ever held.
                if (path.size() > static_cast<std::size_t>(kMaxXmlDepth)) {
                    xml.raiseError(QStringLiteral("elements nest deeper than %1 levels").arg(kMaxXmlDepth));
                    break;
                }
                // The first start element must be <quiz>; anything else stops reading with an
                // error.
                if (path.size() == 1) {
                    if (path[0] != QLatin1String("quiz")) {
                        xml.raiseError(QStringLiteral("the root element is <%1>, not <quiz>").arg(path[0]));
                        break;
                    }
                    sawRoot = true;
                    continue;
                }
                start(xml, path, q);
            } else if (token == QXmlStreamReader::EndElement) {
                // The closing tag of a depth-2 element, read before path is popped. Only a
                // <question> sets q, so only a question is finished here.
                if (path.size() == 2 && q) {
                    finish(*q);
                    q.reset();
                }
                if (!path.empty())
                    path.pop_back();
            } else if (token == QXmlStreamReader::Characters && q) {
                // Text outside an open question, such as whitespace between questions, is ignored.
                characters(xml.text(), path, *q);
            }
        }
        // After a cut at a crowded tag, the reader's own premature-end line would be the end of
        // the cut text; the crowded tag's line is reported instead. A question still open at an
        // error is left out whole, because its closing tag was never read.
        if (xml.hasError() && crowded && xml.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
            const std::size_t line = crowded->second;
            if (q)
                m_test.leaveOut(q->line, _("not readable"),
                                format(_("the question is cut short by the XML error on line %zu; left out"), line));
            m_test.note(line, format(_("XML error: an element has more than %zu attributes; the file is read up "
                                       "to here"),
                                     kMaxAttributes));
        } else if (xml.hasError()) {
            const std::size_t line = static_cast<std::size_t>(xml.lineNumber());
            if (q)
                m_test.leaveOut(q->line, _("not readable"),
                                format(_("the question is cut short by the XML error on line %zu; left out"), line));
            m_test.note(line, format(_("XML error: %s; the file is read up to here"), utf8(xml.errorString()).c_str()));
        } else if (!sawRoot) {
            m_test.note(0, _("no <quiz> element: nothing to import"));
        }
        if (m_feedback > 0)
            m_test.note(0, format(P_("%zu feedback text was not kept: a test has no place for feedback",
                                     "%zu feedback texts were not kept: a test has no place for feedback", m_feedback),
                                  m_feedback));
    }

private:
    static XmlText *textOf(std::vector<QString> &path, XmlQuestion &q)
    {
        if (path.size() >= 3 && path[2] == QLatin1String("questiontext"))
            return &q.questionText;
        if (path.size() >= 3 && path[2] == QLatin1String("answer") && !q.answers.empty() &&
            (path.size() == 3 || path[3] == QLatin1String("text") || path[3] == QLatin1String("file")))
            return &q.answers.back().text;
        return nullptr;
    }

    // Each <question> at depth 2 replaces q with a new one; other depth-2 elements are passed
    // over. Deeper elements matter only while a question is open.
    void start(QXmlStreamReader &xml, std::vector<QString> &path, std::optional<XmlQuestion> &q)
    {
        const auto line = static_cast<std::size_t>(xml.lineNumber());
        if (path.size() == 2) {
            if (path[1] == QLatin1String("question")) {
                q.emplace();
                q->line = line;
                q->type = xml.attributes().value(QLatin1String("type")).toString();
            }
            return;
        }
        if (!q)
            return;
        if (path.size() == 3 && path[2] == QLatin1String("questiontext")) {
            q->questionText.format = xml.attributes().value(QLatin1String("format")).toString();
        } else if (path.size() == 3 && path[2] == QLatin1String("answer")) {
            XmlAnswer a;
            a.line = line;
            bool ok = true;
            const QString f = xml.attributes().value(QLatin1String("fraction")).toString();
            // For example, fraction="50" gives 50, and fraction="abc" leaves ok false, which
            // finish() treats as unreadable.
            a.fraction = f.isEmpty() ? 0.0 : f.toDouble(&ok);
            a.fractionOk = ok && std::isfinite(a.fraction);
            a.text.format = xml.attributes().value(QLatin1String("format")).toString();
            q->answers.push_back(std::move(a));
        } else if (path.size() == 4 && path[3] == QLatin1String("file")) {
            if (XmlText *t = textOf(path, *q)) {
                XmlFile file;
                file.line = line;
                file.name = xml.attributes().value(QLatin1String("name")).toString();
                file.encoding = xml.attributes().value(QLatin1String("encoding")).toString();
                t->files.push_back(std::move(file));
            }
        } else if (path.size() == 4 && path[2] == QLatin1String("answer") && path[3] == QLatin1String("feedback")) {
            q->answers.back().feedback = true;
        } else if (path.size() == 3 && path[2].endsWith(QLatin1String("feedback"))) {
            q->feedback = true;
        } else if (path.size() == 3 && path[2] == QLatin1String("image_base64")) {
            q->imageLine = line;
        }
    }

    // The reader may deliver one element's text as several Characters tokens, so every field
    // appends. For the capped fields each piece is cut, not the total.
    void characters(QStringView text, std::vector<QString> &path, XmlQuestion &q)
    {
        if (path.size() == 4 && path[3] == QLatin1String("text")) {
            if (path[2] == QLatin1String("name"))
                q.name += text;
            else if (path[2] == QLatin1String("category"))
                q.category += text;
            else if (XmlText *t = textOf(path, q))
                t->text += text;
        } else if (path.size() == 4 && path[3] == QLatin1String("file")) {
            if (XmlText *t = textOf(path, q); t && !t->files.empty()) {
                XmlFile &f = t->files.back();
                // kMaxBase64Chars comes to 22,369,620 + 524,288 + 64 = 22,893,972 characters. Past
                // it the data is cleared to free memory, and later pieces are ignored because
                // tooLarge stays set.
                if (f.data.size() + text.size() > kMaxBase64Chars) {
                    f.tooLarge = true;
                    f.data.clear();
                } else if (!f.tooLarge) {
                    f.data += text;
                }
            }
        } else if (path.size() == 3 && path[2] == QLatin1String("single")) {
            q.single += text.left(32);
        } else if (path.size() == 3 && path[2] == QLatin1String("shuffleanswers")) {
            q.shuffle += text.left(32);
        } else if (path.size() == 3 && path[2] == QLatin1String("image")) {
            q.imageName += text.left(1024);
        } else if (path.size() == 3 && path[2] == QLatin1String("image_base64")) {
            if (q.imageBase64.size() + text.size() > kMaxBase64Chars) {
                q.imageTooLarge = true;
                q.imageBase64.clear();
            } else if (!q.imageTooLarge) {
                q.imageBase64 += text;
            }
        } else if (path.size() == 3 && path[2] == QLatin1String("defaultgrade")) {
            q.defaultGrade += text.left(32);
        }
    }

    // A "category" pseudo-question only supplies the test's category, once, and yields no
    // question.
    void finish(XmlQuestion &x)
    {
        const QString type = x.type;
        if (type == QLatin1String("category")) {
            if (m_test.category.empty())
                m_test.category = tidyText(utf8(x.category));
            return;
        }
        ImportedQuestion q;
        q.line = x.line;
        // The title is the tidied <name>, or else the text's first line; either way it is cut to
        // 40 characters of its first line.
        q.text = plain(x.questionText);
        q.title = tidyText(utf8(x.name));
        if (q.title.empty())
            q.title = shortened(q.text);
        q.title = shortened(q.title);
        const std::string named = "\"" + q.title + "\"";
        if (type == QLatin1String("description")) {
            m_test.leaveOut(x.line, _("description"), format(_("%s is a description; skipped"), named.c_str()));
            return;
        }
        // Only these four types convert. For essay, matching and numerical the reason uses GIFT's
        // translated names, so the summary counts them together with GIFT sources.
        const bool known = type == QLatin1String("multichoice") || type == QLatin1String("truefalse") ||
                           type == QLatin1String("shortanswer") || type == QLatin1String("ordering");
        if (!known) {
            const std::string t = type.isEmpty() ? std::string("?") : utf8(type.left(40));
            // The types GIFT knows too are counted in the summary under the same, translated names.
            const std::string reason = t == "essay"       ? std::string(_("essay"))
                                       : t == "matching"  ? std::string(_("matching"))
                                       : t == "numerical" ? std::string(_("numerical"))
                                                          : clipped(t, 40);
            m_test.leaveOut(
                x.line, reason,
                format(_("%s is of the type \"%s\", which a test cannot hold; left out"), named.c_str(),
                       clipped(t, 40).c_str()));
            return;
        }
        // Question-level feedback counts once; each answer's feedback counts once more.
        if (x.feedback)
            ++m_feedback;
        std::vector<double> percents;
        for (const auto &a : x.answers) {
            if (a.feedback)
                ++m_feedback;
            // One unreadable fraction leaves out the whole question, since the values of the
            // others would lose their proportions.
            if (!a.fractionOk) {
                m_test.leaveOut(a.line, _("not readable"),
                                format(_("%s: an answer's fraction is not a number; left out"), named.c_str()));
                return;
            }
            // Fractions are taken as percentages and clamped, so 150 counts as 100.
            percents.push_back(std::clamp(a.fraction, -100.0, 100.0));
        }
        // An answer whose text reads "true" in any case sets the true percent, and every other
        // answer sets the false one. A later answer overwrites an earlier one. Answers "true" at
        // 100 and "false" at 0 give percents {100, 0}.
        if (type == QLatin1String("truefalse")) {
            q.mode = 0;
            double rightTrue = 0, rightFalse = 0;
            for (std::size_t k = 0; k < x.answers.size(); ++k) {
                std::string word = plain(x.answers[k].text);
                for (char &c : word)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                (word == "true" ? rightTrue : rightFalse) = percents[k];
            }
            q.variants = {{"Верно", 0}, {"Неверно", 0}};
            setValuesFromPercents(q, {rightTrue, rightFalse});
        } else if (type == QLatin1String("shortanswer")) {
            q.mode = 1;
            for (std::size_t k = 0; k < x.answers.size(); ++k) {
                const std::string text = plain(x.answers[k].text);
                if (percents[k] >= 100)
                    q.variants.push_back({text, 1});
                else if (percents[k] > 0)
                    m_test.note(x.answers[k].line,
                                format(_("%s: the answer \"%s\" gives %g%% of the credit; a typed answer counts in "
                                         "full or not at all, so it is left out"),
                                       named.c_str(), clipped(text).c_str(), percents[k]));
            }
        } else if (type == QLatin1String("ordering")) {
            // Values run 1, 2, 3… in source order, capped at 127. More than 127 answers leave the
            // question out after its variants are built.
            q.mode = 3;
            // The answers are listed in the right order.
            for (std::size_t k = 0; k < x.answers.size(); ++k)
                q.variants.push_back({plain(x.answers[k].text), static_cast<int>(std::min<std::size_t>(k + 1, 127))});
            if (x.answers.size() > 127) {
                m_test.leaveOut(
                    x.line, _("more than a test holds"),
                    format(_("%s: %zu items to order; a test orders at most 127"), named.c_str(), x.answers.size()));
                return;
            }
        } else {
            // Only "false" or "0" in <single> gives multiple choice; an absent or other value
            // gives single choice. Shuffle is set only by the four explicit values, else it stays
            // unset.
            const QString single = x.single.trimmed().toLower();
            q.mode = single == QLatin1String("false") || single == QLatin1String("0") ? 2 : 0;
            for (const auto &a : x.answers)
                q.variants.push_back({plain(a.text), 0});
            setValuesFromPercents(q, percents);
            const QString shuffle = x.shuffle.trimmed().toLower();
            if (shuffle == QLatin1String("0") || shuffle == QLatin1String("false"))
                q.shuffle = false;
            else if (shuffle == QLatin1String("1") || shuffle == QLatin1String("true"))
                q.shuffle = true;
        }
        // The question's mark becomes its weight among the others.
        bool gradeOk = false;
        // "2.5" rounds to 3, "0" clamps to 1, "1000" to 127; a missing or unreadable grade leaves
        // priority at 1.
        const double grade = x.defaultGrade.trimmed().toDouble(&gradeOk);
        if (gradeOk && std::isfinite(grade))
            q.priority = static_cast<int>(std::lround(std::clamp(grade, 1.0, 127.0)));
        // This must run after q.mode is set, because attachments() reads it to decide whether
        // answers get files.
        attachments(x, q, named);
        m_test.questions.push_back(std::move(q));
    }

    // A <file> as bytes, or why it cannot be read.
    static CarriedFile carried(const XmlFile &f)
    {
        // The name is cut to 200 characters. An absent encoding attribute counts as base64.
        CarriedFile c;
        c.line = f.line;
        c.name = utf8(f.name.left(200));
        if (f.tooLarge) {
            c.damage = format(_("larger than %zu MiB"), kMaxPictureBytes >> 20);
            return c;
        }
        if (!f.encoding.isEmpty() && f.encoding != QLatin1String("base64")) {
            c.damage = _("its encoding is not base64");
            return c;
        }
        if (auto bytes = base64Bytes(f.data))
            c.bytes = std::move(*bytes);
        else
            c.damage = _("its base64 data is damaged");
        return c;
    }

    // The strict decode is tried first; on failure, spaces, tabs and line breaks are removed and
    // it is tried again. Empty decoded data counts as damaged.
    static std::optional<std::string> base64Bytes(const QString &data)
    {
        const QByteArray b64 = data.toLatin1();
        auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            // Line breaks inside the data are allowed; other characters are not.
            QByteArray compact = b64;
            compact.removeIf([](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; });
            decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        }
        if (!decoded || decoded.decoded.isEmpty())
            return std::nullopt;
        return std::string(decoded.decoded.constData(), static_cast<std::size_t>(decoded.decoded.size()));
    }

    // The pictures and sounds of the question's text and of its answers: files carried beside a text,
    // data: URIs inside it, and the <image_base64> of older exports.
    void attachments(const XmlQuestion &x, ImportedQuestion &q, const std::string &named)
    {
        // The question's files, then the old <image_base64> as one more carried file named by
        // <image> (or "image_base64"), all go to one search. An <image> name with no data only
        // gets a note.
        std::vector<CarriedFile> files;
        for (const auto &f : x.questionText.files)
            files.push_back(carried(f));
        if (!x.imageBase64.isEmpty() || x.imageTooLarge) {
            CarriedFile c;
            c.line = x.imageLine ? x.imageLine : x.line;
            c.name = utf8(x.imageName.trimmed().left(200));
            if (c.name.empty())
                c.name = "image_base64";
            if (x.imageTooLarge)
                c.damage = format(_("larger than %zu MiB"), kMaxPictureBytes >> 20);
            else if (auto bytes = base64Bytes(x.imageBase64))
                c.bytes = std::move(*bytes);
            else
                c.damage = _("its base64 data is damaged");
            files.push_back(std::move(c));
        } else if (const QString image = x.imageName.trimmed(); !image.isEmpty()) {
            m_test.note(x.line, format(_("%s: the picture \"%s\" is not in the file; it is not kept"), named.c_str(),
                                       clipped(utf8(image), 80).c_str()));
        }
        // collectAttachments keeps at most one. A sound extension routes it to the sound fields;
        // otherwise the picture fields are set, empty when nothing was kept.
        FoundAttachment found =
            collectAttachments(utf8(x.questionText.text), files, m_budget, named, x.line, false, m_test);
        if (found.ext == "MP3" || found.ext == "WAV" || found.ext == "MID") {
            q.sound = std::move(found.bytes);
            q.soundExt = found.ext;
        } else {
            q.picture = std::move(found.bytes);
            q.pictureExt = found.ext;
        }
        // Variants of keyword questions are typed, not shown, and true/false has variants of its own:
        // nothing of theirs is attached.
        if (q.mode == quizrun::KeywordInput || x.type == QLatin1String("truefalse")) {
            for (const auto &a : x.answers)
                for (const auto &f : a.text.files)
                    m_test.note(f.line, format(_("%s: the file \"%s\" of an answer is not kept: this question's "
                                                 "answers are typed or true and false, with nothing to show"),
                                               named.c_str(), clipped(utf8(f.name.left(200))).c_str()));
            return;
        }
        // Variants were pushed one per answer in source order for the remaining types, so index k
        // pairs each answer with its variant; the bound on both sizes keeps the indexing inside
        // q.variants.
        for (std::size_t k = 0; k < x.answers.size() && k < q.variants.size(); ++k) {
            const auto &a = x.answers[k];
            std::vector<CarriedFile> answerFiles;
            for (const auto &f : a.text.files)
                answerFiles.push_back(carried(f));
            FoundAttachment v = collectAttachments(utf8(a.text.text), answerFiles, m_budget, named, a.line, true, m_test);
            q.variants[k].attachment = std::move(v.bytes);
            q.variants[k].attachmentExt = v.ext;
        }
    }

    ImportedTest &m_test;
    ImportBudget &m_budget;
    std::size_t m_feedback = 0;
};

} // namespace

// A new test per call; the budget is the caller's, shared with the other sources of one import.
ImportedTest parseMoodleXml(std::string_view bytes, ImportBudget &budget)
{
    ImportedTest test;
    MoodleReader(test, budget).read(bytes);
    return test;
}

} // namespace quizpack
